/*
 * Whole-folder operations over POSIX calls: a rename that returns the raw errno, and a removal
 * that first checks with lstat that the path itself is a folder.
 */
#include "platform/folders.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace tw::platform {

int rename_folder(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) return errno;
  return 0;
}

bool is_real_folder(const std::filesystem::path& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Status remove_folder_tree(const std::filesystem::path& path) {
  struct stat st;
  // lstat, so that a link to a folder is refused with ENOTDIR rather than taken as the folder.
  if (::lstat(path.c_str(), &st) != 0) return Error::from_errno(errno);
  if (!S_ISDIR(st.st_mode)) return Error::from_errno(ENOTDIR);
  std::error_code ec;
  // remove_all removes links themselves and does not descend through them.
  std::filesystem::remove_all(path, ec);
  if (ec) return Error(ec.message());
  return ok();
}

}  // namespace tw::platform
