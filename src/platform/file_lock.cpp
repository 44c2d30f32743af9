#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "base/path_text.h"

namespace tw::platform {
namespace {

Error open_failure(int err, const std::filesystem::path& path) {
  if (err == ELOOP) return Error(path_text(path) + " 是符号链接");
  return Error::from_errno(err);
}

int flock_retrying(int fd, int operation) {
  int r;
  do {
    r = ::flock(fd, operation);
  } while (r != 0 && errno == EINTR);
  return r;
}

// A shared lock is refused only while someone holds it exclusively; taken,
// it is given back at once (by the caller's close).
Result<bool> held_exclusively(int fd) {
  if (flock_retrying(fd, LOCK_SH | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return true;
    return Error::from_errno(errno);
  }
  return false;
}

}  // namespace

Result<std::optional<ExclusiveFileLock>> ExclusiveFileLock::try_take(
    const std::filesystem::path& path, std::chrono::milliseconds patience) {
  UniqueFd opened(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600));
  if (!opened) return open_failure(errno, path);
  struct stat st;
  if (::fstat(opened.get(), &st) != 0) return Error::from_errno(errno);
  if (!S_ISREG(st.st_mode)) return Error(path_text(path) + " 不是普通文件");
  return take(std::move(opened), patience);
}

Result<std::optional<ExclusiveFileLock>> ExclusiveFileLock::try_take_folder(
    const std::filesystem::path& path, std::chrono::milliseconds patience) {
  UniqueFd opened(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY));
  if (!opened) return Error::from_errno(errno);
  return take(std::move(opened), patience);
}

Result<std::optional<ExclusiveFileLock>> ExclusiveFileLock::take(
    UniqueFd opened, std::chrono::milliseconds patience) {
  const int fd = opened.get();
  ExclusiveFileLock lock(std::move(opened));
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (unsigned attempt = 0;; ++attempt) {
    if (flock_retrying(fd, LOCK_EX | LOCK_NB) == 0) return std::optional(std::move(lock));
    if (errno != EWOULDBLOCK) return Error::from_errno(errno);
    // Refused: by an exclusive holder, or only by probers holding it shared
    // for an instant. A shared lock tells the two apart: it is refused only
    // while an exclusive holder exists.
    if (flock_retrying(fd, LOCK_SH | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) return std::optional<ExclusiveFileLock>();
      return Error::from_errno(errno);
    }
    (void)flock_retrying(fd, LOCK_UN);
    if (std::chrono::steady_clock::now() >= deadline) return std::optional<ExclusiveFileLock>();
    // Spread apart, so that two takers probing each other do not meet again.
    const auto pause = std::chrono::milliseconds(1 + (::getpid() + attempt) % 7);
    std::this_thread::sleep_for(pause);
  }
}

Status ExclusiveFileLock::rewrite(std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n =
        ::pwrite(fd_.get(), bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::from_errno(errno);
    }
    done += static_cast<size_t>(n);
  }
  // Cut after the write, never before: a reader sees the old bytes or the
  // new ones, never an empty file.
  if (::ftruncate(fd_.get(), static_cast<off_t>(bytes.size())) != 0)
    return Error::from_errno(errno);
  return ok();
}

bool ExclusiveFileLock::held_at(const std::filesystem::path& path) const {
  struct stat named, held;
  if (::lstat(path.c_str(), &named) != 0 || ::fstat(fd_.get(), &held) != 0) return false;
  return named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

Result<bool> lock_is_held(const std::filesystem::path& path) {
  const UniqueFd fd(
      ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  if (!fd) {
    if (errno == ENOENT) return false;
    return open_failure(errno, path);
  }
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return Error::from_errno(errno);
  if (!S_ISREG(st.st_mode)) return Error(path_text(path) + " 不是普通文件");
  return held_exclusively(fd.get());
}

Result<bool> folder_lock_is_held(const std::filesystem::path& path) {
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY));
  if (!fd) {
    if (errno == ENOENT) return false;
    return Error::from_errno(errno);
  }
  return held_exclusively(fd.get());
}

}  // namespace tw::platform
