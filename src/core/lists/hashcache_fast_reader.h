// The quick way to read hashcache.json, which every batch of recordings reads
// and which grows with the number of documents: a SIMD JSON parser walks the
// text without building a document tree of our own.
#pragma once

#include <optional>
#include <string_view>

#include "core/lists/hashcache_entry.h"

namespace tw {

// The cache held by `text` when it is well formed in every respect the strict
// reader checks; nothing when anything is off (the strict reader then says
// what). Never accepts a text that the strict reader refuses.
std::optional<HashCache> read_hashcache_fast(std::string_view text);

}  // namespace tw
