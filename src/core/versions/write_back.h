// A restored text written back at the document's path. Wherever the result
// is the same document to its user (one name, an owner and group a new file
// can be given, a folder that lets the rename happen), through a new file
// renamed over it, so that a crash or a full disk leaves the old text or the
// new one; elsewhere into the file itself, under the vault lock, read back
// afterwards. Whatever another program saves into the document meanwhile
// ends up on disk or in a version.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "core/vault/vault_paths.h"
#include "core/versions/disk_state.h"

namespace tw {

// What is written back where.
struct WriteBackTarget {
  std::filesystem::path file;  // the document, absolute
  std::string key;             // its repository key
  std::string bytes;           // the restored text
  size_t version = 0;          // the number of the version it is
};

struct WriteBackReport {
  // Safety versions of saves that another program made into the document
  // after its content was secured, while the text was written back.
  std::vector<size_t> late_saves;
};

// Writes `target.bytes` over the document, whose content `held` says was
// secured (nothing: there was no document). Errors say whether the document
// was changed and which version holds what it held.
Result<WriteBackReport> write_back(const VaultPaths& paths, const WriteBackTarget& target,
                                   std::optional<HeldState> held);

}  // namespace tw
