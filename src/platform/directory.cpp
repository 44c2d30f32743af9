/*
 * Lists a folder through one open descriptor: the stream yields the names, and each entry's
 * metadata comes from fstatat against that same descriptor.
 */
#include "platform/directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "platform/unique_fd.h"

namespace tw::platform {

Result<std::vector<DirEntry>> list_dir(const std::filesystem::path& dir) {
  UniqueFd opened(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!opened) return Error::from_errno(errno);
  DIR* stream = ::fdopendir(opened.get());
  if (stream == nullptr) return Error::from_errno(errno);
  // From fdopendir on, the stream owns the descriptor; release stops UniqueFd from closing it a
  // second time, while fd stays usable for fstatat.
  const int fd = opened.release();  // closedir closes it
  std::vector<DirEntry> entries;
  for (;;) {
    // readdir returns null both at the end and on an error; clearing errno first tells the two
    // apart.
    errno = 0;
    const struct dirent* e = ::readdir(stream);
    if (e == nullptr) {
      const int err = errno;
      ::closedir(stream);
      if (err != 0) return Error::from_errno(err);
      return entries;
    }
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    // Relative to the open folder, so a rename of `dir` meanwhile cannot
    // mix entries of two folders.
    if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    DirEntry entry;
    entry.name = std::string(name);
    // A FIFO, socket or device keeps the default FileKind::other.
    if (S_ISREG(st.st_mode)) {
      entry.kind = FileKind::regular;
    } else if (S_ISDIR(st.st_mode)) {
      entry.kind = FileKind::directory;
    } else if (S_ISLNK(st.st_mode)) {
      entry.kind = FileKind::symlink;
    }
    entry.size = static_cast<uint64_t>(st.st_size);
    entry.device = static_cast<uint64_t>(st.st_dev);
    entry.inode = static_cast<uint64_t>(st.st_ino);
    entries.push_back(std::move(entry));
  }
}

}  // namespace tw::platform
