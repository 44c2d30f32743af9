// One entry of a hashcache.json still as our writer left it, found by
// halving the file instead of reading it up to the entry: the whole writer
// lays the entries out in key order, and a single recording reads only its
// own, while the file grows with the number of documents. An entry added by
// itself goes last, out of that order; the halving then misses it, and the
// caller reads the file from its start as before. Only an entry whose
// opening names the key exactly is ever answered, so a file out of order
// costs a longer search, never a wrong entry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/file_reader.h"

namespace tw {

// An entry as it stands in the file: `at` is the offset of the line break
// before it, `text` the bytes from that line break through its closing
// "\n  }".
struct FoundEntry {
  uint64_t at = 0;
  std::string text;
};

// Files up to this size are read from their start: halving them would read
// about as much.
inline constexpr uint64_t kHashcacheProbeSpan = 4 * 1024;

// The entry of `key`, whose opening is `head` (hashcache_entry_head), in
// `in` of `size` bytes, by halving; nothing when the halving does not find
// it (no such entry, or one out of key order). Reads at offsets, leaving
// where `in` reads next as it was.
Result<std::optional<FoundEntry>> probe_hashcache_entry(const platform::FileReader& in,
                                                        uint64_t size, std::string_view key,
                                                        std::string_view head);

}  // namespace tw
