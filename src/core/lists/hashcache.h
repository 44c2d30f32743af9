// hashcache.json: per document, what recording last saw of it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "core/vault/vault_paths.h"

namespace tw {

class VaultLock;

// Content that the record throttle held back.
struct SkippedStat {
  std::string hash;
  uint64_t at_unix = 0;
  bool operator==(const SkippedStat&) const = default;
};

struct FileStat {
  uint64_t size = 0;
  uint64_t mtime_s = 0;
  uint64_t mtime_ns = 0;
  std::string sha256;     // of the content with this size and time
  std::string head_hash;  // of the newest stored version
  std::optional<uint64_t> last_commit_unix;
  std::optional<SkippedStat> skipped;
  bool operator==(const FileStat&) const = default;
};

// Repository key to entry. The file's member order means nothing.
using HashCache = std::map<std::string, FileStat>;

// Empty when the file does not exist; an error when it cannot be read or
// does not parse.
Result<HashCache> load_hashcache(const VaultPaths& paths);
// The message of a hashcache.json that does not parse.
inline constexpr const char* kHashcacheDamaged = "hashcache.json 损坏";

// True when `e` is load_hashcache's error for a file that does not parse (a
// file that cannot be read at all is another error).
bool is_damaged_hashcache(const Error& e);

// How many set-aside caches are kept: the newest, for a look at what damaged
// them; a cache damaged again and again leaves no more than these.
inline constexpr size_t kKeptSetAsideHashcaches = 3;

// The cache only saves Fossil runs and keeps the throttle's times, so a
// damaged one never stops a writer: it is set aside as
// "hashcache.json.damaged-<local time>" and the writer goes on with an empty
// cache; of the set-aside caches only the newest kKeptSetAsideHashcaches
// stay. Under `lock`, and only while the file is still damaged: the new name,
// or nothing when it parses (repaired meanwhile) or is gone. Readers never
// set a cache aside: to them a damaged one is load_hashcache's error.
Result<std::optional<fs::path>> set_aside_damaged_hashcache(const VaultPaths& paths,
                                                            const VaultLock& lock);

// What is said once a damaged cache was set aside as `aside`.
std::string hashcache_set_aside_notice(const fs::path& aside);
// The same for all the set-aside caches at once, named in the given order.
std::string hashcache_set_aside_notice(const std::vector<fs::path>& aside);

// The damaged caches set aside in the data folder, oldest first.
std::vector<fs::path> set_aside_hashcaches(const VaultPaths& paths);

// Written only while `lock` is still this holder's (VaultLock::still_ours).
Status save_hashcache(const VaultPaths& paths, const HashCache& cache, const VaultLock& lock);

// Appends the entry of `key` as the writer lays it out: two blanks, the
// quoted key, its object, no separator and no line end.
void append_hashcache_entry(std::string& out, const std::string& key, const FileStat& st);

// True when the key and every text of `st` are UTF-8, as a save requires.
bool hashcache_entry_valid(const std::string& key, const FileStat& st);

// The entry of `key` read cheaply from the file; nothing when it cannot be
// found that way. A hint for the shortcut of unchanged files only.
std::optional<FileStat> peek_hashcache_entry(const VaultPaths& paths, const std::string& key);

}  // namespace tw
