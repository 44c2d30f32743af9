// Registering single files in registry.json and dropping the entries below a
// folder.
#pragma once

#include <cstdint>
#include <filesystem>

#include "base/error.h"
#include "core/vault/vault_paths.h"

namespace tw {

// Adds the canonical path of `file` to registry.json; false when an entry of
// that exact path (even one marked deleted) exists. A path without a
// repository key is refused with the key's error. Type and kind are not
// checked here.
Result<bool> register_file(const VaultPaths& paths, const std::filesystem::path& file);

// Lifts the deletion mark of the entry whose path is exactly `path` (a
// document that is back, by restore or by a new save); false when no entry
// of that path is marked deleted. Under the vault lock.
Result<bool> revive_registration(const VaultPaths& paths, const std::string& path);

// Removes every entry whose path lies under `dir`, taken exactly as given;
// returns how many were removed.
Result<uint64_t> unregister_under_dir(const VaultPaths& paths, const std::filesystem::path& dir);

}  // namespace tw
