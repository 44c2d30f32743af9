// A restored text written back at the document's path. Wherever the result
// is the same document to its user (one name, an owner and group a new file
// can be given, a folder that lets the rename happen), through a new file
// renamed over it, so that a crash or a full disk leaves the old text or the
// new one; what it replaced is read once no other program writes it.
// Elsewhere into the file itself, under the vault lock and, where the kernel
// grants one, a write lease that holds every other open of the document
// until the write is read back. Whatever another program saves into the
// document meanwhile ends up on disk or in a version.
#pragma once

#include <chrono>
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

// How long a save still being written into the file a rename replaced is
// waited for.
inline constexpr std::chrono::seconds kLateSaveWait{10};

// A save that another program made into the document after its content was
// secured, while the text was written back.
struct LateSave {
  // Whether the program still wrote it when the wait for it ended, and what
  // of it was kept beside the document then.
  enum class Unfinished {
    no,
    // The file it goes on into, kept under the write-back's own name.
    replaced_file_kept,
    // That file has no name left: a copy of what it held.
    copy_kept,
  };
  size_t version = 0;  // the version holding it (as it stood, when unfinished)
  Unfinished unfinished = Unfinished::no;
  std::filesystem::path kept;  // when unfinished
};

struct WriteBackReport {
  std::vector<LateSave> late_saves;
};

// Writes `target.bytes` over the document, whose content `held` says was
// secured (nothing: there was no document). Errors say whether the document
// was changed and which version holds what it held.
Result<WriteBackReport> write_back(const VaultPaths& paths, const WriteBackTarget& target,
                                   std::optional<HeldState> held);

}  // namespace tw
