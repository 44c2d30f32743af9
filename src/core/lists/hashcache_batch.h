// What a batch of recordings (a scan, a watch, the daemon) holds of
// hashcache.json: the file as last read, with the batch's changes on top,
// each change kept with the entry it replaced until it is written. Laid over
// the file as another writer left it, a change whose entry that writer
// replaced is dropped: it came later, under the lock, and saw the document
// as it is. Memory only; hashcache.cpp reads and writes the file.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "core/lists/hashcache_entry.h"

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

class HashCacheBatch {
 public:
  // The view while the file is still the one it came from (`now` is the
  // file's stamp); nothing otherwise.
  const HashCache* if_current(const FileStamp& now) const;

  // Takes `fresh`, the file as just read (stamped before reading, so that a
  // change in between is seen next time), with the unwritten changes on it.
  const HashCache& read_anew(HashCache fresh, const FileStamp& stamp);

  bool has_view() const { return view_.has_value(); }
  // Forgets the view, which is read anew next time; the changes stay.
  void drop_view() { view_.reset(); }

  // Sets the entry of `key` (nothing: removes it) in the view, which must
  // have been read. True when it is the first change since the last write.
  bool set(const std::string& key, std::optional<FileStat> stat);

  bool has_changes() const { return !changes_.empty(); }
  // The view, with every change, is what the file now holds, stamped so.
  void written(const FileStamp& stamp);

  // The file the changes were made on is gone (set aside as damaged): every
  // change goes into the cache that follows it.
  void forget_replaced_entries();

  // The view; only after read_anew.
  const HashCache& view() const { return *view_; }

 private:
  struct Change {
    std::optional<FileStat> before;  // the entry as the file had it
    std::optional<FileStat> after;
  };

  std::optional<HashCache> view_;
  FileStamp stamp_;
  std::map<std::string, Change> changes_;
};

}  // namespace tw
