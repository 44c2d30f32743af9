// hashcache.json as its writer lays it out: the two-space pretty form, one
// entry after the other in key order, members in a fixed order. The one-entry
// splice relies on this layout to find and replace an entry in place.
#pragma once

#include <string>

#include "base/error.h"
#include "core/lists/hashcache_entry.h"

namespace tw {

// The whole text of `cache`; an error when a text in it is not UTF-8.
Result<std::string> hashcache_text(const HashCache& cache);

// Appends the entry of `key`: two blanks, the quoted key, its object, no
// separator and no line end.
void append_hashcache_entry(std::string& out, const std::string& key, const FileStat& st);

// How the entry of `key` starts: a line break, two blanks, the quoted key,
// ": {".
std::string hashcache_entry_head(const std::string& key);

// Refuses an entry whose key or texts are not UTF-8, as every write would.
Status check_hashcache_entry(const std::string& key, const FileStat& st);

}  // namespace tw
