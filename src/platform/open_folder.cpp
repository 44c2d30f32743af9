/*
 * Opens a folder by path and keeps its descriptor together with the device and inode read through
 * it. Later checks either go through the descriptor or compare a fresh lookup's identity against
 * the saved one.
 */
#include "platform/open_folder.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

namespace tw::platform {

Result<OpenFolder> OpenFolder::open(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY));
  if (!fd) return Error::from_errno(errno);
  TW_TRY_ASSIGN(auto info, open_file_info(fd.get()));
  return OpenFolder(std::move(fd), info);
}

std::filesystem::path descriptor_path(int fd) {
  return std::string(kOwnDescriptors) + std::to_string(fd);
}

std::filesystem::path OpenFolder::reach() const {
  return descriptor_path(fd_.get());
}

Result<bool> OpenFolder::is_at(const std::filesystem::path& path) const {
  TW_TRY_ASSIGN(auto there, file_info_unless_missing(path));
  // A missing path gives false. Otherwise, equal device and inode mean this same folder.
  return there && there->device == info_.device && there->inode == info_.inode;
}

bool OpenFolder::deleted() const {
  struct stat st {};
  // A folder removed while open keeps its inode, with no link left.
  return ::fstat(fd_.get(), &st) != 0 || st.st_nlink == 0;
}

bool OpenFolder::holds(const char* name) const {
  struct stat st {};
  // Any fstatat failure, not only a missing entry, counts as nothing being there.
  return ::fstatat(fd_.get(), name, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace tw::platform
