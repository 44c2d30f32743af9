// hashcache.json as a batch of recordings keeps it (a scan, a watch, the
// daemon): read once, changed in memory, and written whole under the vault
// lock when the batch ends and every few seconds while it runs, instead of
// once per file, since the file grows with the number of documents. A batch
// that ends before a write loses no version: Fossil holds every one, and the
// next pass finds a document whose entry was not written as one to record,
// which makes no second version of content Fossil already holds.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "base/error.h"
#include "core/lists/hashcache.h"
#include "core/lists/held_file.h"
#include "core/support/monotonic_clock.h"
#include "core/vault/vault_lock.h"
#include "core/vault/vault_paths.h"

namespace tw {

// When and through what a batch writes its cache; tests count the writes
// and set the clock.
struct BatchWrites {
  // The longest a change waits in memory while the batch goes on.
  MonoDuration interval = std::chrono::seconds(3);
  std::function<MonoTime()> now = [] { return std::chrono::steady_clock::now(); };
  std::function<Status(const VaultPaths&, const HashCache&, const VaultLock&)> save =
      save_hashcache;
};

class BatchHashCache {
 public:
  BatchHashCache(VaultPaths paths, BatchWrites writes);
  // Writes what is still unwritten, taking the lock; a failure is dropped,
  // as the next pass records those documents again.
  ~BatchHashCache();
  BatchHashCache(const BatchHashCache&) = delete;
  BatchHashCache& operator=(const BatchHashCache&) = delete;

  // The batch's view while the file is still the one last read or written
  // here; nothing otherwise. Reads nothing.
  const HashCache* if_current();

  // The file as it is now with the batch's unwritten changes on top. A
  // change whose entry another writer replaced since is dropped: that writer
  // came later, under the lock, and saw the document as it is. A damaged
  // file is an error here.
  Result<const HashCache*> current();

  // The same for a writer holding `lock`: a damaged file is set aside
  // (set_aside_damaged_hashcache), said to on_set_aside, and the batch goes
  // on with an empty cache holding all its unwritten changes.
  Result<const HashCache*> current(const VaultLock& lock);

  // Tells `told` the name of each damaged file this batch set aside.
  void on_set_aside(std::function<void(const fs::path&)> told) { told_ = std::move(told); }

  // Sets the entry of `key` (nothing: removes it) in the current view, under
  // `lock`. Written at the next write.
  Status set(const std::string& key, std::optional<FileStat> stat, const VaultLock& lock);

  // Whether a change has waited the interval.
  bool due();

  // Writes the unwritten changes, merged with the file as it is now, while
  // `lock` is still this holder's: now, or only when due.
  Status write(const VaultLock& lock);
  Status write_if_due(const VaultLock& lock);

  // write() under a lock of its own, when anything is unwritten.
  Status finish();

 private:
  struct Change {
    std::optional<FileStat> before;  // the entry as the file had it
    std::optional<FileStat> after;
  };

  VaultPaths paths_;
  BatchWrites writes_;
  std::optional<HashCache> view_;
  FileStamp stamp_;
  std::map<std::string, Change> changes_;
  MonoTime first_change_;
  std::function<void(const fs::path&)> told_;
};

}  // namespace tw
