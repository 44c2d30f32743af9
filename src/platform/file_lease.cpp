#include "platform/file_lease.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <thread>

#include "platform/files.h"

namespace tw::platform {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The signal a lease's break is told with: ignored unless caught, and
// caught by nothing in these programs. SIGIO, the default, ends a process.
constexpr int kBreakSignal = SIGURG;

// Longer than the system's lease break time (45 s unless set otherwise),
// after which the kernel takes the lease back itself.
constexpr std::chrono::seconds kLeaseBreakBound{50};

// How long size and times must stay put for a file without leases to be
// taken for written.
constexpr milliseconds kSettled{200};

constexpr milliseconds kLongestPause{50};

void pause_growing(milliseconds& pause) {
  std::this_thread::sleep_for(pause);
  pause = std::min(pause * 2, kLongestPause);
}

bool same_stamp(const struct stat& a, const struct stat& b) {
  return a.st_ino == b.st_ino && a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
         a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Where no lease is granted: read until two looks a moment apart find the
// same size and times.
Result<UnwrittenRead> read_once_settled(int fd, size_t max_bytes, Clock::time_point deadline) {
  struct stat before {};
  if (::fstat(fd, &before) != 0) return Error::from_errno(errno);
  while (true) {
    TW_TRY_ASSIGN(auto text, read_all_at(fd, max_bytes));
    std::this_thread::sleep_for(kSettled);
    struct stat after {};
    if (::fstat(fd, &after) != 0) return Error::from_errno(errno);
    if (same_stamp(before, after)) return UnwrittenRead{std::move(text), true};
    if (Clock::now() >= deadline) {
      TW_TRY_ASSIGN(auto last, read_all_at(fd, max_bytes));
      return UnwrittenRead{std::move(last), false};
    }
    before = after;
  }
}

}  // namespace

Result<FileLease> FileLease::take(int fd, LeaseKind kind) {
  const int type = kind == LeaseKind::read ? F_RDLCK : F_WRLCK;
  if (::fcntl(fd, F_SETSIG, kBreakSignal) != 0) return Error::from_errno(errno);
  if (::fcntl(fd, F_SETLEASE, type) != 0) return Error::from_errno(errno);
  return FileLease(fd, type);
}

bool FileLease::unbroken() const {
  // While a break runs, and once it is over, the lease reads as what the
  // break leaves of it.
  return fd_ >= 0 && ::fcntl(fd_, F_GETLEASE) == type_;
}

void FileLease::release() noexcept {
  if (fd_ < 0) return;
  (void)::fcntl(fd_, F_SETLEASE, F_UNLCK);
  fd_ = -1;
}

UniqueFd open_past_lease_breaks(const std::filesystem::path& path, int flags, unsigned mode) {
  const auto deadline = Clock::now() + kLeaseBreakBound;
  milliseconds pause{1};
  while (true) {
    UniqueFd fd(::open(path.c_str(), flags, static_cast<mode_t>(mode)));
    if (fd || errno != EWOULDBLOCK) return fd;
    // Only a regular file's open waits on a lease; anything else that
    // answers so (a device) is refused as it was.
    struct stat st {};
    const int looked =
        (flags & O_NOFOLLOW) != 0 ? ::lstat(path.c_str(), &st) : ::stat(path.c_str(), &st);
    if (looked != 0 || !S_ISREG(st.st_mode) || Clock::now() >= deadline) {
      errno = EWOULDBLOCK;
      return UniqueFd();
    }
    pause_growing(pause);
  }
}

Result<UnwrittenRead> read_once_unwritten(int fd, size_t max_bytes, milliseconds bound) {
  const auto deadline = Clock::now() + bound;
  milliseconds pause{2};
  while (true) {
    auto lease = FileLease::take(fd, LeaseKind::read);
    if (lease) {
      // Read whole before the lease goes: a writer's open waits until then.
      TW_TRY_ASSIGN(auto text, read_all_at(fd, max_bytes));
      return UnwrittenRead{std::move(text), true};
    }
    if (lease.error().errno_value() != EAGAIN) return read_once_settled(fd, max_bytes, deadline);
    if (Clock::now() >= deadline) {
      TW_TRY_ASSIGN(auto text, read_all_at(fd, max_bytes));
      return UnwrittenRead{std::move(text), false};
    }
    pause_growing(pause);
  }
}

}  // namespace tw::platform
