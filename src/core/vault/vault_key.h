// A document's repository key, derived from its absolute path, and the
// file-name test that decides which documents are recorded at all.
#pragma once

#include <filesystem>
#include <string>

#include "base/error.h"
#include "core/vault/vault_paths.h"

namespace tw {

// The canonical path of `p` when it exists, else its lexical absolute form.
Result<fs::path> abs_path(const fs::path& p);

// The names of absolute path `p` after "/", joined by "/" (at least two).
// Refuses "." or ".." parts, relative paths, and names that are not UTF-8 or
// hold "\".
Result<std::string> vault_key(const VaultPaths& paths, const fs::path& p);

// vault_key for a document that can be recorded: refused too when the Fossil
// name it needs is longer than a file name may be (storable_fossil_name).
Result<std::string> storable_vault_key(const VaultPaths& paths, const fs::path& p);

// The path of a document's copy inside the checkout, under its Fossil name.
fs::path shadow_path(const VaultPaths& paths, const std::string& key);

// The absolute path a key stands for.
fs::path key_to_path(const std::string& key);

// True when the last name of `p` ends in one of the ten text extensions.
bool is_supported_text(const fs::path& p);

}  // namespace tw
