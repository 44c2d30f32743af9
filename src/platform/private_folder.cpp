/*
 * Creates or opens a per-user folder, checks that it is a real folder owned by the effective user,
 * and strips group and other rights. All file work then goes relative to its descriptor with links
 * refused. WritableFile owns the descriptor returned by create_file.
 */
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
  // A relative or empty TMPDIR is ignored. TMPDIR=/var/tmp with prefix tw and uid 1000 gives
  // /var/tmp/tw-1000.
  if (auto tmp = env_var("TMPDIR"); tmp && !tmp->empty() && tmp->front() == '/') base = *tmp;
  return base / (std::string(prefix) + "-" + std::to_string(::getuid()));
}

Status WritableFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::from_errno(errno);
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return ok();
}

Status WritableFile::close() {
  const int fd = fd_.release();
  // The descriptor is released first, so a failed close is never retried. EINTR is taken as
  // closed.
  if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) return Error::from_errno(errno);
  return ok();
}

Result<PrivateFolder> PrivateFolder::open(const fs::path& path) {
  // An existing entry of any kind passes here. The lstat and the O_DIRECTORY open below sort out
  // what it is.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    return Error::from_errno(errno).context(path.string());
  }
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return Error::from_errno(errno).context(path.string());
  if (S_ISLNK(st.st_mode)) return Error(path.string() + " 是符号链接");
  // O_NOFOLLOW: a link put in its place since the check is refused too.
  UniqueFd opened(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!opened) return Error::from_errno(errno).context(path.string());
  const int fd = opened.get();
  // Built before the checks, so each early return still closes the descriptor.
  PrivateFolder folder(path, std::move(opened));
  if (::fstat(fd, &st) != 0) return Error::from_errno(errno).context(path.string());
  if (st.st_uid != ::geteuid()) return Error(path.string() + " 不属于当前用户");
  // Only rights beyond the owner's are checked: mode 0755 is cut to 0700.
  if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) {
    return Error::from_errno(errno).context(path.string());
  }
  return folder;
}

Result<WritableFile> PrivateFolder::create_file(const std::string& name, unsigned mode) const {
  // Removing the entry first lets O_EXCL create a fresh file. Only a missing entry is tolerated.
  if (::unlinkat(fd_.get(), name.c_str(), 0) != 0 && errno != ENOENT) {
    return Error::from_errno(errno);
  }
  UniqueFd opened(::openat(fd_.get(), name.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                           static_cast<mode_t>(mode)));
  if (!opened) return Error::from_errno(errno);
  const int fd = opened.get();
  WritableFile file(std::move(opened));
  // The process's umask must not take away the rights the file needs.
  if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) return Error::from_errno(errno);
  return file;
}

Status PrivateFolder::set_file_mode(const std::string& name, unsigned mode) const {
  const UniqueFd fd(
      ::openat(fd_.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return Error::from_errno(errno);
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return Error::from_errno(errno);
  // Anything but a regular file gets EINVAL before its mode is touched.
  if (!S_ISREG(st.st_mode)) return Error::from_errno(EINVAL);
  if (::fchmod(fd.get(), static_cast<mode_t>(mode)) != 0) return Error::from_errno(errno);
  return ok();
}

Status PrivateFolder::remove_file(const std::string& name) const {
  if (::unlinkat(fd_.get(), name.c_str(), 0) != 0) return Error::from_errno(errno);
  return ok();
}

}  // namespace tw::platform
