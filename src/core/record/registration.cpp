#include "core/record/registration.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>

#include "base/path_text.h"
#include "core/lists/registry.h"
#include "core/vault/data_folder_fence.h"
#include "core/vault/path_match.h"
#include "core/vault/vault_key.h"
#include "core/vault/vault_lock.h"
#include "platform/files.h"

namespace tw {

Result<bool> register_file(const VaultPaths& paths, const fs::path& file) {
  auto canon = platform::canonical(file);
  if (!canon) {
    return std::move(canon).error().context(fmt::format("文件不存在:{}", path_text(file)));
  }
  if (Status fenced = DataFolderFence::of(paths).refuse_inside(*canon, "登记"); !fenced) {
    return fenced.error();
  }
  // A name without a key (not UTF-8) would be listed under a lossy path that
  // names no file, and then pass for deleted while the file is on disk; one
  // whose escaped Fossil name cannot be stored would fail at every scan.
  TW_TRY(storable_vault_key(paths, *canon));
  // Read, changed and written under the lock, so that no parallel change is lost.
  TW_TRY_ASSIGN(auto lock, lock_vault(paths));
  TW_TRY_ASSIGN(auto registry, load_registry(paths));
  const std::string text = path_text(*canon);
  const bool listed = std::any_of(registry.begin(), registry.end(),
                                  [&](const RegEntry& e) { return e.path == text; });
  if (listed) return false;
  registry.push_back(RegEntry::full(text));
  TW_TRY(save_registry(paths, registry, lock));
  return true;
}

Result<bool> revive_registration(const VaultPaths& paths, const std::string& path) {
  TW_TRY_ASSIGN(auto lock, lock_vault(paths));
  TW_TRY_ASSIGN(auto registry, load_registry(paths));
  bool revived = false;
  for (RegEntry& e : registry) {
    if (e.path != path || !e.deleted) continue;
    e.deleted = false;
    e.missing = 0;
    revived = true;
  }
  if (!revived) return false;
  TW_TRY(save_registry(paths, registry, lock));
  return true;
}

Result<uint64_t> unregister_under_dir(const VaultPaths& paths, const fs::path& dir) {
  TW_TRY_ASSIGN(auto lock, lock_vault(paths));
  TW_TRY_ASSIGN(auto registry, load_registry(paths));
  const std::string dir_key = path_match_key(dir);
  const size_t removed = std::erase_if(
      registry, [&](const RegEntry& e) { return key_lies_under(path_match_key(e.path), dir_key); });
  if (removed > 0) {
    TW_TRY(save_registry(paths, registry, lock));
  }
  return static_cast<uint64_t>(removed);
}

}  // namespace tw
