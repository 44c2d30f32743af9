// The document a history command names: the opened vault, the absolute path
// and the repository key.
#pragma once

#include <filesystem>
#include <string>

#include "base/error.h"
#include "core/vault/vault_paths.h"

namespace tw::cli {

struct DocumentRef {
  VaultPaths vault;
  std::filesystem::path absolute;
  std::string key;
};

// Opens the vault, then makes `path` absolute and takes its key.
Result<DocumentRef> open_document(const std::filesystem::path& path);

}  // namespace tw::cli
