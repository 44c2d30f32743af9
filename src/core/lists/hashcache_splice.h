// One entry of hashcache.json found and changed without reading the others
// into memory: a single recording changes only its own document's entry,
// while the cache grows with the number of documents. It works on a file in
// the exact layout its writer gives it (hashcache_layout.h), checked whole
// when opened (values, escapes, UTF-8, no repeated key) unless it is still
// just as one of our writers left it (hashcache_written.h), when only its own
// entry is looked for. Which of these is used, and what happens to any other
// file, hashcache.cpp decides.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "core/lists/hashcache_entry.h"
#include "core/lists/splice_window.h"
#include "core/vault/vault_lock.h"
#include "platform/file_reader.h"
#include "platform/files.h"

namespace tw {

class HashCacheSplice {
 public:
  // The cache at `file` as it is on disk now, checked whole in one pass, with
  // the entry of `key` found; nothing when the file is not in the writer's
  // exact layout. A missing file is an empty cache. Errors are the system's,
  // for a file that cannot be opened or read.
  static Result<std::optional<HashCacheSplice>> open_checked(const std::filesystem::path& file,
                                                             std::string key);

  // The same, but only for a missing file or one still just as our writer
  // left it, whose other entries need no check; nothing for any other file.
  // Its entry may be read before the lock is taken: `still_current` says
  // once the lock is held whether it may be written as opened.
  static Result<std::optional<HashCacheSplice>> open_as_written(const std::filesystem::path& file,
                                                                std::string key);

  const std::string& key() const { return key_; }
  const std::optional<FileStat>& entry() const { return entry_; }

  // True while the file in place is still the one opened, unchanged (or
  // still none when there was none).
  bool still_current() const;

  // Writes `stat` over the entry where it stands, when it has the old one's
  // shape (only digits change, see same_shape in the source). False, with
  // nothing written, for another shape, no entry, or a file that is no longer
  // the one opened or cannot be written where it stands (a link, no write
  // permission). Written only while `lock` is still this holder's.
  Result<bool> put_in_place(const FileStat& stat, const VaultLock& lock);

  // Writes the cache anew through a temporary file and a rename, with the
  // entry of the key set to `stat` (added last when it had none) and the
  // other entries copied from the file as checked. False, with nothing
  // written, when the file was changed while it was copied.
  Result<bool> put_copied(const FileStat& stat, const VaultLock& lock);

 private:
  HashCacheSplice(std::filesystem::path file, std::string key)
      : file_(std::move(file)), key_(std::move(key)) {}

  // The file opened, when there was one.
  const platform::FileReader* reader() const;
  // The file as checked, when it still is.
  bool unchanged() const;

  std::filesystem::path file_;
  std::string key_;
  // The file as opened and checked whole, or as opened when it was as our
  // writer left it; nothing when there was none.
  std::optional<SpliceWindow> window_;
  std::optional<platform::FileReader> trusted_;
  platform::FileInfo stamp_;
  // The entry's bytes in the file ("  \"key\": {" through "\n  }"), when found.
  uint64_t begin_ = 0;
  uint64_t end_ = 0;
  std::string entry_text_;  // those bytes
  std::optional<FileStat> entry_;
};

}  // namespace tw
