// Listing one folder: the names it holds and each entry's own metadata.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/files.h"

namespace tw::platform {

struct DirEntry {
  std::string name;  // the entry's name as stored, not decoded
  FileKind kind = FileKind::other;
  uint64_t size = 0;
  // Which file it is; a mount point gives the mounted folder's.
  uint64_t device = 0;
  uint64_t inode = 0;
};

// The entries of `dir` without "." and "..", in the order the system lists
// them; metadata of the entry itself (links not followed). Entries whose
// metadata cannot be read are left out; an error when `dir` cannot be read.
Result<std::vector<DirEntry>> list_dir(const std::filesystem::path& dir);

}  // namespace tw::platform
