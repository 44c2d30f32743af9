/*
 * Loads and saves watch.json as a JSON array of folder strings. Loading accepts only an array of
 * strings and labels each failure with the repair hint. Saving keeps the list's order and writes
 * atomically under the vault lock.
 */
#include "core/lists/watch_list.h"

#include "base/utf8.h"
#include "core/support/json_file.h"
#include "core/vault/vault_lock.h"
#include "platform/files.h"

namespace tw {

Result<WatchList> load_watch_list(const VaultPaths& paths) {
  constexpr const char* kBroken = "watch.json 损坏(可删除后重执行 watch 修复)";
  TW_TRY_ASSIGN(auto value, load_json_file(paths.watch, kBroken));
  WatchList list;
  // A missing file gives an empty list.
  if (!value) return list;
  const json& v = *value;
  if (!v.is_array()) return Error("invalid type: expected a sequence").context(kBroken);
  for (const json& e : v) {
    if (!e.is_string()) return Error("invalid type: expected a string").context(kBroken);
    list.push_back(e.get<std::string>());
  }
  return list;
}

Status save_watch_list(const VaultPaths& paths, const WatchList& list, const VaultLock& lock) {
  ordered_json v = ordered_json::array();
  for (const std::string& dir : list) {
    // A name that is not UTF-8 fails before anything is written, leaving the old file as it was.
    if (!is_valid_utf8(dir)) return Error("path contains invalid UTF-8 characters");
    v.push_back(dir);
  }
  TW_TRY_ASSIGN(auto text, to_pretty_json(v));
  return platform::write_file_atomic(paths.watch, text, [&] { return lock.still_ours(); })
      .context("写 watch.json 失败");
}

}  // namespace tw
