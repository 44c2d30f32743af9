// A text of hashcache.json read into its map, the way every list file is
// read (core/support/list_json.h): the quick reader, and for a text it
// refuses the strict one, which reads a stream of events instead of a
// document tree and says what is wrong.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "core/lists/hashcache_entry.h"

namespace tw {

// The cache held by `text`; refuses what the strict JSON reader refuses
// (byte-order mark, repeated members, wrong integer kinds, missing members).
// The error is the reader's own text.
Result<HashCache> parse_hashcache(std::string_view text);

// The entry of `key` in a cache text as the writer lays it out, found without
// reading the rest. Nothing when it is not found that way: a hint for the
// shortcut of unchanged files, never a verdict.
std::optional<FileStat> peek_hashcache_entry(std::string_view text, const std::string& key);

}  // namespace tw
