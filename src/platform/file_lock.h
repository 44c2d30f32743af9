// An advisory lock on a whole file or folder (flock): held exclusively by one
// process for as long as it keeps it open, released by the kernel however
// that process ends. Others ask whether it is held without ever waiting.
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
  // The same on the folder `path` itself (links followed): a lock that no
  // removal or replacement of the folder's files can take away.
  static Result<std::optional<ExclusiveFileLock>> try_take_folder(
      const std::filesystem::path& path, std::chrono::milliseconds patience);
  ExclusiveFileLock(ExclusiveFileLock&& other) noexcept = default;
  ExclusiveFileLock& operator=(ExclusiveFileLock&&) = delete;
  ExclusiveFileLock(const ExclusiveFileLock&) = delete;
  // Closes the file, which releases the lock.
  ~ExclusiveFileLock() = default;

  // Makes `bytes` the whole content of the locked file, written in place
  // with one write at its start (the file stays the one that is locked).
  Status rewrite(std::string_view bytes);

  // True while `path` (not followed if a link) names the very file this lock
  // is held on: neither removed nor replaced by another file moved over it.
  bool held_at(const std::filesystem::path& path) const;

 private:
  explicit ExclusiveFileLock(UniqueFd fd) : fd_(std::move(fd)) {}
  static Result<std::optional<ExclusiveFileLock>> take(UniqueFd opened,
                                                       std::chrono::milliseconds patience);
  UniqueFd fd_;
};

// True while some process holds an exclusive lock on `path`; false when
// nobody does or the file does not exist. Never waits. The error means the
// question could not be asked (a link, a folder, no access).
Result<bool> lock_is_held(const std::filesystem::path& path);

// The same for the lock on the folder `path` itself (links followed); false
// when the folder does not exist. The error means the question could not be
// asked (not a folder, no access).
Result<bool> folder_lock_is_held(const std::filesystem::path& path);

}  // namespace tw::platform
