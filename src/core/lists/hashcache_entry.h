// What hashcache.json holds: per document, what recording last saw of it.
// The file itself is read and written only through hashcache.h.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace tw {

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

}  // namespace tw
