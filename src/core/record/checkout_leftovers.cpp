#include "core/record/checkout_leftovers.h"

#include <fmt/format.h>

#include "base/path_text.h"
#include "core/fossil/checkout_files.h"
#include "core/fossil/fossil_answer.h"
#include "core/fossil/fossil_commands.h"
#include "core/record/commit_date.h"
#include "core/record/record_rules.h"
#include "core/vault/fossil_name.h"
#include "core/vault/vault_key.h"
#include "platform/files.h"

namespace tw {
namespace {

constexpr const char* kFolderReplaced =
    "文件已从磁盘消失,其所在目录已被同名文件取代(历史保留,restore 可复活)";
constexpr const char* kFileReplaced =
    "文件已从磁盘消失,其位置已被同名目录取代(历史保留,restore 可复活)";

// Whether the document a Fossil name stands for is on disk as a file.
bool document_on_disk(const std::string& name) {
  auto info = platform::link_info(key_to_path(key_of_fossil_name(name)));
  return info && info->kind == platform::FileKind::regular;
}

// Takes the document `entry` out of the checkout: an add never committed is
// undone; a managed document's removal is committed with `note`.
Status retire(const VaultPaths& paths, const CheckoutEntry& entry, std::string_view source,
              const std::optional<std::string>& user, std::string_view note) {
  if (document_on_disk(entry.name)) {
    return Error(fmt::format("影子位置被占用,而占用它的文件仍在磁盘上:{}",
                             path_text(key_to_path(key_of_fossil_name(entry.name)))));
  }
  const std::string key = key_of_fossil_name(entry.name);
  const std::string file = key_to_native_path(key);
  if (!entry.removed) {
    TW_TRY(fossil_rm(paths.checkout, file));
  }
  if (!entry.committed) return ok();
  auto commit =
      fossil_commit_as(paths.checkout, user, file, checkin_comment(source, key, std::string(note)),
                       commit_date(paths, key, std::nullopt));
  if (!commit && !is_nothing_changed(commit.error())) return std::move(commit).error();
  return ok();
}

// A folder in the place of `key`'s copy: every document below it is gone, as
// the document `key` is a file now.
Result<bool> clear_folder_in_place(const VaultPaths& paths, const std::string& name,
                                   const fs::path& shadow, std::string_view source,
                                   const std::optional<std::string>& user) {
  TW_TRY_ASSIGN(auto below, checkout_entries_below(paths, name));
  for (const CheckoutEntry& entry : below) {
    if (Status s = retire(paths, entry, source, user, kFolderReplaced); !s) return s.error();
  }
  if (Status removed = platform::remove_tree(shadow); !removed) return removed.error();
  return true;
}

// A copy in the place of a folder on the way to `key`'s copy: its document
// is gone, as that place is a folder holding the document `key` now.
Result<bool> clear_file_on_the_way(const VaultPaths& paths, const fs::path& shadow,
                                   std::string_view source,
                                   const std::optional<std::string>& user) {
  fs::path place = paths.checkout;
  const fs::path relative = shadow.lexically_relative(paths.checkout);
  for (auto part = relative.begin(); part != relative.end(); ++part) {
    if (std::next(part) == relative.end()) return false;  // the copy's own place
    place /= *part;
    auto info = platform::link_info(place);
    if (!info) return false;  // made by the recording
    if (info->kind == platform::FileKind::directory) continue;
    const std::string name = place.lexically_relative(paths.checkout).generic_string();
    TW_TRY_ASSIGN(auto entry, checkout_entry(paths, name));
    if (entry) {
      if (Status s = retire(paths, *entry, source, user, kFileReplaced); !s) return s.error();
    } else if (document_on_disk(name)) {
      return Error(fmt::format("影子位置被占用:{}", path_text(paths.shown(place))));
    }
    if (Status removed = platform::remove_file(place); !removed) return removed.error();
    return true;
  }
  return false;
}

}  // namespace

Result<bool> clear_shadow_place(const VaultPaths& paths, const std::string& key,
                                std::string_view source, const std::optional<std::string>& user) {
  const std::string name = fossil_name(key);
  const fs::path shadow = shadow_path(paths, key);
  if (auto info = platform::link_info(shadow);
      info && info->kind == platform::FileKind::directory) {
    return clear_folder_in_place(paths, name, shadow, source, user);
  }
  return clear_file_on_the_way(paths, shadow, source, user);
}

void undo_adds_of_gone_documents(const VaultPaths& paths) {
  auto pending = checkout_pending_adds(paths);
  if (!pending) return;
  for (const CheckoutEntry& entry : *pending) {
    if (document_on_disk(entry.name)) continue;
    const std::string key = key_of_fossil_name(entry.name);
    if (fossil_rm(paths.checkout, key_to_native_path(key))) {
      (void)platform::remove_file(shadow_path(paths, key));
    }
  }
}

}  // namespace tw
