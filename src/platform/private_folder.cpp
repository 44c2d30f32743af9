#include "platform/private_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/environment.h"

namespace tw::platform {

namespace fs = std::filesystem;

fs::path user_temp_folder(std::string_view prefix) {
  fs::path base = "/tmp";
  if (auto tmp = env_var("TMPDIR"); tmp && !tmp->empty() && tmp->front() == '/') base = *tmp;
  return base / (std::string(prefix) + "-" + std::to_string(::getuid()));
}

WritableFile::~WritableFile() {
  if (fd_ >= 0) ::close(fd_);
}

Status WritableFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::from_errno(errno);
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return ok();
}

Status WritableFile::close() {
  const int fd = fd_;
  fd_ = -1;
  if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) return Error::from_errno(errno);
  return ok();
}

Result<PrivateFolder> PrivateFolder::open(const fs::path& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    return Error::from_errno(errno).context(path.string());
  }
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return Error::from_errno(errno).context(path.string());
  if (S_ISLNK(st.st_mode)) return Error(path.string() + " 是符号链接");
  // O_NOFOLLOW: a link put in its place since the check is refused too.
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Error::from_errno(errno).context(path.string());
  PrivateFolder folder(path, fd);
  if (::fstat(fd, &st) != 0) return Error::from_errno(errno).context(path.string());
  if (st.st_uid != ::geteuid()) return Error(path.string() + " 不属于当前用户");
  if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) {
    return Error::from_errno(errno).context(path.string());
  }
  return folder;
}

PrivateFolder::PrivateFolder(PrivateFolder&& other) noexcept
    : path_(std::move(other.path_)), fd_(other.fd_) {
  other.fd_ = -1;
}

PrivateFolder::~PrivateFolder() {
  if (fd_ >= 0) ::close(fd_);
}

Result<WritableFile> PrivateFolder::create_file(const std::string& name, unsigned mode) const {
  if (::unlinkat(fd_, name.c_str(), 0) != 0 && errno != ENOENT) return Error::from_errno(errno);
  const int fd = ::openat(fd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          static_cast<mode_t>(mode));
  if (fd < 0) return Error::from_errno(errno);
  WritableFile file(fd);
  // The process's umask must not take away the rights the file needs.
  if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) return Error::from_errno(errno);
  return file;
}

Status PrivateFolder::set_file_mode(const std::string& name, unsigned mode) const {
  const int fd = ::openat(fd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Error::from_errno(errno);
  struct stat st;
  int err = 0;
  if (::fstat(fd, &st) != 0) {
    err = errno;
  } else if (!S_ISREG(st.st_mode)) {
    err = EINVAL;
  } else if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) {
    err = errno;
  }
  ::close(fd);
  if (err != 0) return Error::from_errno(err);
  return ok();
}

Status PrivateFolder::remove_file(const std::string& name) const {
  if (::unlinkat(fd_, name.c_str(), 0) != 0) return Error::from_errno(errno);
  return ok();
}

}  // namespace tw::platform
