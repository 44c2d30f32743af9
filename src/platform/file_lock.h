// An advisory lock on a whole file (flock): held exclusively by one process
// for as long as it keeps the file open, released by the kernel however that
// process ends. Others ask whether it is held without ever waiting.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>

#include "base/error.h"
#include "platform/unique_fd.h"

namespace tw::platform {

class ExclusiveFileLock {
 public:
  // Takes the lock on `path` (created with mode 0600 when missing, never
  // through a link) without waiting for a holder: nothing when another
  // process holds it. A prober (lock_is_held) holds it shared for an instant;
  // such a collision is retried for up to `patience`, so that a probe never
  // turns a taker away.
  static Result<std::optional<ExclusiveFileLock>> try_take(const std::filesystem::path& path,
                                                           std::chrono::milliseconds patience);
  ExclusiveFileLock(ExclusiveFileLock&& other) noexcept = default;
  ExclusiveFileLock& operator=(ExclusiveFileLock&&) = delete;
  ExclusiveFileLock(const ExclusiveFileLock&) = delete;
  // Closes the file, which releases the lock.
  ~ExclusiveFileLock() = default;

  // Makes `bytes` the whole content of the locked file, written in place
  // with one write at its start (the file stays the one that is locked).
  Status rewrite(std::string_view bytes);

 private:
  explicit ExclusiveFileLock(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

// True while some process holds an exclusive lock on `path`; false when
// nobody does or the file does not exist. Never waits. The error means the
// question could not be asked (a link, a folder, no access).
Result<bool> lock_is_held(const std::filesystem::path& path);

}  // namespace tw::platform
