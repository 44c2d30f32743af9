// One entry of hashcache.json changed without reading the others into
// memory: a single recording changes only its own document's entry, while the
// cache grows with the number of documents. It works on a file in the exact
// layout its writer gives it, checked whole when opened (values, escapes,
// UTF-8, no repeated key) unless it is still just as one of our writers left
// it (hashcache_written.h), when only its own entry is looked for; any other
// file is left to the whole-cache reader, which also says what is wrong with
// a damaged one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "core/lists/hashcache.h"
#include "core/support/splice_window.h"
#include "core/vault/vault_lock.h"
#include "core/vault/vault_paths.h"
#include "platform/files.h"

namespace tw {

class HashCacheSplice {
 public:
  // The cache as it is on disk now, with the entry of `key` found; nothing
  // when the file is not in the writer's exact layout. A missing file is an
  // empty cache; one that cannot be read is an error.
  static Result<std::optional<HashCacheSplice>> open(const VaultPaths& paths, std::string key);

  // The same, but only for a missing file or one still just as our writer
  // left it, whose other entries need no check; nothing for any other file.
  // Its entry may be read before the lock is taken: `still_current` says
  // once the lock is held whether it may be written as opened.
  static Result<std::optional<HashCacheSplice>> open_as_written(const VaultPaths& paths,
                                                                std::string key);

  // True while the file in place is still the one opened, unchanged (or
  // still none when there was none).
  bool still_current() const;

  const std::optional<FileStat>& entry() const { return entry_; }

  // Writes the cache with the entry of the key set to `stat` (added when it
  // had none). A new entry of the old one's shape (same_shape in the source:
  // only digits change) goes over it where it stands; any other through a
  // temporary file and a rename, the other entries copied from the file as
  // it was checked. Should another program have rewritten or replaced it
  // since (or made one where there was none), the whole cache is read anew
  // instead, and a damaged one is load_hashcache's error. Written only while
  // `lock` is still this holder's.
  Status put(const FileStat& stat, const VaultLock& lock);

 private:
  HashCacheSplice(VaultPaths paths, std::string key)
      : paths_(std::move(paths)), key_(std::move(key)) {}

  // The file opened, when there was one.
  const platform::FileReader* reader() const;
  // The file as checked, when it still is.
  bool unchanged() const;
  Status put_whole(const FileStat& stat, const VaultLock& lock);
  // False when the file is no longer the one read, or cannot be written
  // where it stands.
  Result<bool> put_in_place(std::string_view entry, const VaultLock& lock);

  VaultPaths paths_;
  std::string key_;
  // The file as opened and checked whole, or as opened when it was as our
  // writer left it; nothing when there was none.
  std::optional<SpliceWindow> file_;
  std::optional<platform::FileReader> trusted_;
  platform::FileInfo stamp_;
  // The entry's bytes in the file ("  \"key\": {" through "\n  }"), when found.
  uint64_t begin_ = 0;
  uint64_t end_ = 0;
  std::string entry_text_;  // those bytes
  std::optional<FileStat> entry_;
};

}  // namespace tw
