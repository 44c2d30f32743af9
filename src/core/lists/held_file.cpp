/*
 * Stamps `path` from platform::link_info; when that fails the stamp is all defaults, with exists
 * false.
 */
#include "core/lists/held_file.h"

namespace tw {

FileStamp file_stamp(const std::filesystem::path& path) {
  auto info = platform::link_info(path);
  if (!info) return FileStamp{};
  return FileStamp{true, info->device, info->inode, info->size, info->mtime_s, info->mtime_ns};
}

}  // namespace tw
