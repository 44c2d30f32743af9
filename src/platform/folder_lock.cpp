#include "platform/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

namespace tw::platform {
namespace {

int flock_retrying(int fd, int operation) {
  int r;
  do {
    r = ::flock(fd, operation);
  } while (r != 0 && errno == EINTR);
  return r;
}

}  // namespace

Result<std::optional<FolderLock>> FolderLock::try_take(std::shared_ptr<const OpenFolder> folder,
                                                       std::chrono::milliseconds patience) {
  const int fd = folder->fd();
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (unsigned attempt = 0;; ++attempt) {
    if (flock_retrying(fd, LOCK_EX | LOCK_NB) == 0) {
      return std::optional(FolderLock(std::move(folder)));
    }
    if (errno != EWOULDBLOCK) return Error::from_errno(errno);
    // Refused: by an exclusive holder, or only by probers holding it shared
    // for an instant. A shared lock tells the two apart: it is refused only
    // while an exclusive holder exists.
    if (flock_retrying(fd, LOCK_SH | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) return std::optional<FolderLock>();
      return Error::from_errno(errno);
    }
    (void)flock_retrying(fd, LOCK_UN);
    if (std::chrono::steady_clock::now() >= deadline) return std::optional<FolderLock>();
    // Spread apart, so that two takers probing each other do not meet again.
    const auto pause = std::chrono::milliseconds(1 + (::getpid() + attempt) % 7);
    std::this_thread::sleep_for(pause);
  }
}

Result<std::optional<FolderLock>> FolderLock::try_take(const std::filesystem::path& path,
                                                       std::chrono::milliseconds patience) {
  TW_TRY_ASSIGN(auto folder, OpenFolder::open(path));
  return try_take(std::make_shared<const OpenFolder>(std::move(folder)), patience);
}

FolderLock::~FolderLock() {
  if (folder_) (void)flock_retrying(folder_->fd(), LOCK_UN);
}

Result<bool> folder_lock_is_held(const std::filesystem::path& path) {
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY));
  if (!fd) {
    if (errno == ENOENT) return false;
    return Error::from_errno(errno);
  }
  // A shared lock is refused only while someone holds it exclusively; taken,
  // it is given back at once by the close.
  if (flock_retrying(fd.get(), LOCK_SH | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return true;
    return Error::from_errno(errno);
  }
  return false;
}

}  // namespace tw::platform
