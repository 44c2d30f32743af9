// An advisory lock on a folder itself (flock): held exclusively by one
// process for as long as it keeps the folder open, released by the kernel
// however that process ends, and never taken away by removing or replacing
// the folder's files. Others ask whether it is held without ever waiting.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

#include "base/error.h"
#include "platform/open_folder.h"

namespace tw::platform {

class FolderLock {
 public:
  // Takes the lock on the open folder `folder` without waiting for a
  // holder: nothing when another process holds it. A prober
  // (folder_lock_is_held) holds it shared for an instant; such a collision
  // is retried for up to `patience`, so that a probe never turns a taker
  // away. The error means the folder cannot be locked (a file system that
  // locks no folders).
  static Result<std::optional<FolderLock>> try_take(std::shared_ptr<const OpenFolder> folder,
                                                    std::chrono::milliseconds patience);
  // The same for the folder at `path` (links followed), opened here; the
  // error also means it cannot be opened (not a folder, no access).
  static Result<std::optional<FolderLock>> try_take(const std::filesystem::path& path,
                                                    std::chrono::milliseconds patience);
  FolderLock(FolderLock&& other) noexcept = default;
  FolderLock& operator=(FolderLock&&) = delete;
  FolderLock(const FolderLock&) = delete;
  // Lets go of the lock, even while others still hold the folder open.
  ~FolderLock();

  // The locked folder, held open.
  const OpenFolder& folder() const { return *folder_; }
  // Its device and inode, as it was locked.
  const FileInfo& info() const { return folder_->info(); }
  // Whether the folder at `path` is the locked one (OpenFolder::is_at).
  Result<bool> is_at(const std::filesystem::path& path) const { return folder_->is_at(path); }
  // A path that reaches the locked folder itself wherever it has been moved
  // since (OpenFolder::reach).
  std::filesystem::path reach() const { return folder_->reach(); }

 private:
  explicit FolderLock(std::shared_ptr<const OpenFolder> folder) : folder_(std::move(folder)) {}
  std::shared_ptr<const OpenFolder> folder_;
};

// True while some process holds the lock on the folder `path` (links
// followed); false when nobody does or the folder does not exist. Never
// waits. The error means the question could not be asked (not a folder, no
// access).
Result<bool> folder_lock_is_held(const std::filesystem::path& path);

}  // namespace tw::platform
