// An advisory lock on a folder itself (flock): held exclusively by one
// process for as long as it keeps the folder open, released by the kernel
// however that process ends, and never taken away by removing or replacing
// the folder's files. Others ask whether it is held without ever waiting.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>

#include "base/error.h"
#include "platform/files.h"
#include "platform/unique_fd.h"

namespace tw::platform {

class FolderLock {
 public:
  // Takes the lock on the folder `path` (links followed) without waiting
  // for a holder: nothing when another process holds it. A prober
  // (folder_lock_is_held) holds it shared for an instant; such a collision
  // is retried for up to `patience`, so that a probe never turns a taker
  // away. The error means the folder cannot be locked (not a folder, no
  // access, a file system that locks no folders).
  static Result<std::optional<FolderLock>> try_take(const std::filesystem::path& path,
                                                    std::chrono::milliseconds patience);
  FolderLock(FolderLock&& other) noexcept = default;
  FolderLock& operator=(FolderLock&&) = delete;
  FolderLock(const FolderLock&) = delete;
  // Closes the folder, which releases the lock.
  ~FolderLock() = default;

  // The locked folder's device and inode, as it was locked; no other file
  // has them while the lock keeps it open.
  const FileInfo& info() const { return info_; }

  // Whether the folder at `path` (links followed) is the locked one: false
  // once that was moved away or deleted, whether or not another was put in
  // its place. The error means `path` could not be looked at (no access).
  Result<bool> is_at(const std::filesystem::path& path) const;

  // A path that reaches the locked folder itself, through its open
  // descriptor, wherever it has been moved since; for this process only.
  // Nothing written through it lands in a folder put in its place.
  std::filesystem::path reach() const;

 private:
  FolderLock(UniqueFd fd, FileInfo info) : fd_(std::move(fd)), info_(info) {}
  UniqueFd fd_;
  FileInfo info_;
};

// True while some process holds the lock on the folder `path` (links
// followed); false when nobody does or the folder does not exist. Never
// waits. The error means the question could not be asked (not a folder, no
// access).
Result<bool> folder_lock_is_held(const std::filesystem::path& path);

}  // namespace tw::platform
