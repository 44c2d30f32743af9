// hashcache.json, the one way in: per document, what recording last saw of
// it. Readers read the whole file and never write it; writers, under the
// vault lock, put one recording's entry or a batch's changes, and only they
// set a damaged file aside. How the file is read or written each time (read
// whole, one entry looked up or spliced in, written in place, merged with
// other writers) is decided in hashcache.cpp alone; nothing outside this
// folder uses the modules it decides among.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "core/lists/hashcache_entry.h"
#include "core/support/monotonic_clock.h"
#include "core/vault/vault_paths.h"

namespace tw {

class VaultLock;

// --- Reading

// The whole cache: empty when the file does not exist; an error when it
// cannot be read or does not parse. Never writes, never sets anything aside.
Result<HashCache> load_hashcache(const VaultPaths& paths);

// The message of a hashcache.json that does not parse.
inline constexpr const char* kHashcacheDamaged = "hashcache.json 损坏";

// True when `e` says the file is damaged (it does not parse), as opposed to
// one that cannot be read at all: the one test of that difference.
bool is_damaged_hashcache(const Error& e);

// --- Damaged caches set aside

// A damaged cache never stops a writer: it is set aside as
// "hashcache.json.damaged-<local time>" and the writer goes on with an empty
// cache. Of the set-aside caches only this many, the newest, stay.
inline constexpr size_t kKeptSetAsideHashcaches = 3;

// The damaged caches set aside in the data folder, oldest first.
std::vector<fs::path> set_aside_hashcaches(const VaultPaths& paths);

// What is said once a damaged cache was set aside as `aside`; and for all the
// set-aside caches at once, named in the given order.
std::string hashcache_set_aside_notice(const fs::path& aside);
std::string hashcache_set_aside_notice(const std::vector<fs::path>& aside);

// --- Writing

// The whole cache written anew, while `lock` is still this holder's
// (VaultLock::still_ours).
Status save_hashcache(const VaultPaths& paths, const HashCache& cache, const VaultLock& lock);

// How a store is used: for one recording at a time, which reads and writes
// only its own entry when it can, or for a batch, which holds the whole
// cache and writes it now and then.
enum class HashCacheUse { single, batch };

// When and through what a batch writes its cache; tests count the writes
// and set the clock.
struct BatchWrites {
  // The longest a change waits in memory while the batch goes on.
  MonoDuration interval = std::chrono::seconds(3);
  std::function<MonoTime()> now = [] { return std::chrono::steady_clock::now(); };
  std::function<Status(const VaultPaths&, const HashCache&, const VaultLock&)> save =
      save_hashcache;
};

// The cache as the writers of one vault use it. A batch reads the file once
// and again only when another program changed it, and writes its changes
// merged with what other writers wrote meanwhile, when the batch ends and
// every few seconds while it runs, instead of once per file. A batch that
// ends before a write loses no version: Fossil holds every one, and the next
// pass records the document again, which makes no second version.
class HashCacheStore {
 public:
  HashCacheStore(VaultPaths paths, HashCacheUse use, BatchWrites writes = {});
  // Writes what is still unwritten, taking the lock; a failure is dropped,
  // as the next pass records those documents again.
  ~HashCacheStore();
  HashCacheStore(const HashCacheStore&) = delete;
  HashCacheStore& operator=(const HashCacheStore&) = delete;

  // Tells `told` the notice of each damaged file this store set aside.
  void on_set_aside(std::function<void(const std::string&)> told);

  // The entry of `key` as cheaply as it can be had, without the lock: a hint
  // for the shortcut of unchanged files; nothing when it cannot be read.
  std::optional<FileStat> look_up(const std::string& key);

  // The entry of `key` as the file holds it now, for a writer holding
  // `lock`; a damaged file is set aside first (and the entry is none).
  Result<std::optional<FileStat>> entry(const std::string& key, const VaultLock& lock);

  // Sets the entry of `key` after entry(), under the same `lock`: written at
  // once for one recording, at the next write for a batch. A holder that
  // lost its lock writes nothing: its successor may have recorded since.
  Status put(const std::string& key, const FileStat& stat, const VaultLock& lock);

  // Removes the entry of `key` under `lock`, written at the batch's next write.
  Status remove(const std::string& key, const VaultLock& lock);

  // The whole cache, this store's unwritten changes on top; read again only
  // when the file is no longer the one last read or written here. A damaged
  // file is an error.
  Result<const HashCache*> current();
  // The same for a writer holding `lock`: a damaged file is set aside and
  // the store goes on with an empty cache holding all its unwritten changes.
  Result<const HashCache*> current(const VaultLock& lock);

  // Writes the unwritten changes, merged with the file as it is now, while
  // `lock` is still this holder's; nothing when there are none.
  Status write(const VaultLock& lock);
  // write() under a lock of its own, when anything is unwritten.
  Status finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tw
