// Leases on open files. While one is held, the kernel promises that no other
// process has the file open for writing (a read lease) or open at all (a
// write lease); another process's open that would break that promise waits
// until the holder gives the lease back, or the system's lease break time
// (/proc/sys/fs/lease-break-time) has passed. Only the file's owner, or
// root, may take one, and only where the file system grants them.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>

#include "base/error.h"
#include "platform/unique_fd.h"

namespace tw::platform {

enum class LeaseKind {
  // Granted while nobody has the file open for writing; `fd` read-only.
  read,
  // Granted while no other descriptor anywhere has the file open, ours
  // included.
  write,
};

class FileLease {
 public:
  // A lease of `kind` on the open file `fd`. Fails with the system's errno
  // value: EAGAIN while another descriptor stands in its way; EINVAL,
  // ENOSYS or EACCES where none is granted here, or to us. Its break is
  // told with a signal whose default is to be ignored, never the SIGIO that
  // would end the process.
  static Result<FileLease> take(int fd, LeaseKind kind);

  FileLease(FileLease&& other) noexcept : fd_(other.fd_), type_(other.type_) { other.fd_ = -1; }
  FileLease& operator=(FileLease&&) = delete;
  FileLease(const FileLease&) = delete;
  ~FileLease() { release(); }

  // Whether no open has broken it since it was taken. A broken lease holds
  // the other opens only until the system's break time has passed: then
  // the kernel takes it back and they go on.
  bool unbroken() const;

  // Gives the lease back: an open waiting on it goes on.
  void release() noexcept;

 private:
  FileLease(int fd, int type) : fd_(fd), type_(type) {}
  int fd_ = -1;
  int type_ = 0;  // F_RDLCK or F_WRLCK
};

// open(2) of `path` with `flags`, which hold O_NONBLOCK so that a FIFO or a
// device never holds the open up. Another process's lease being broken
// answers such an open EWOULDBLOCK: where `path` is a regular file the open
// is tried again after short pauses for as long as a break can last (about
// 50 s). On failure the descriptor is invalid and errno tells why.
UniqueFd open_past_lease_breaks(const std::filesystem::path& path, int flags, unsigned mode = 0);

// What read_once_unwritten() read.
struct UnwrittenRead {
  std::string text;
  // False when another process still wrote the file when the wait ended:
  // `text` is what it held then.
  bool finished = true;
};

// The content of the open regular file `fd` (read-only; at most
// `max_bytes`), read once no other process has it open for writing: under
// a read lease, taken as soon as the kernel grants it. Where no lease is
// granted at all, once its size and times have stayed put for a moment.
// Waits no longer than `bound`.
Result<UnwrittenRead> read_once_unwritten(int fd, size_t max_bytes,
                                          std::chrono::milliseconds bound);

}  // namespace tw::platform
