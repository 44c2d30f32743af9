// A list file held in memory across the uses of one batch (a scan, a watch,
// the daemon's life) instead of being read again for every file: read anew
// only when the file on disk is no longer the one last read or written here.
#pragma once

#include <filesystem>
#include <optional>

#include "base/error.h"
#include "core/vault/vault_lock.h"
#include "core/vault/vault_paths.h"
#include "platform/files.h"

namespace tw {

// One version of a file on disk, as far as can be told without reading it: a
// replacement through a rename is another inode, an edit in place changes
// the size or the modification time.
struct FileStamp {
  bool exists = false;
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t mtime_s = 0;
  uint32_t mtime_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

FileStamp file_stamp(const std::filesystem::path& path);

template <class T>
class HeldFile {
 public:
  using Load = Result<T> (*)(const VaultPaths&);
  using Save = Status (*)(const VaultPaths&, const T&, const VaultLock&);

  HeldFile(VaultPaths paths, std::filesystem::path file, Load load, Save save)
      : paths_(std::move(paths)), file_(std::move(file)), load_(load), save_(save) {}

  // The held copy while the file is still the one it came from; nothing
  // otherwise. Reads nothing.
  T* if_current() {
    if (!value_ || file_stamp(file_) != stamp_) return nullptr;
    return &*value_;
  }

  // The current content: the held copy, or the file read anew. Writers call
  // it under the vault lock, so nobody replaces the file meanwhile.
  Result<T*> current() {
    if (T* held = if_current()) return held;
    value_.reset();
    // Stamped before reading: a change in between is seen at the next call.
    const FileStamp stamp = file_stamp(file_);
    auto loaded = load_(paths_);
    if (!loaded) return std::move(loaded).error();
    value_ = std::move(*loaded);
    stamp_ = stamp;
    return &*value_;
  }

  // Writes the held copy (after current() and the caller's changes), while
  // `lock` is still the caller's.
  Status save(const VaultLock& lock) {
    if (!value_) return Error("内部错误:保存未读入的列表");
    Status saved = save_(paths_, *value_, lock);
    // A failed write may have left anything: read again next time.
    if (!saved) {
      value_.reset();
      return saved;
    }
    stamp_ = file_stamp(file_);
    return saved;
  }

 private:
  VaultPaths paths_;
  std::filesystem::path file_;
  Load load_;
  Save save_;
  std::optional<T> value_;
  FileStamp stamp_;
};

}  // namespace tw
