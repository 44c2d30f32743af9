/*
 * Reads hashcache.json text into a HashCache through a fast_json DOM and answers nullopt on the
 * first thing that is off: a root or entry that is not an object, a repeated key or member, a
 * missing required member, or a value of the wrong type. read_hashcache_fast hands each top-level
 * value to entry_of, which hands a non-null skipped value to skipped_of. Any nullopt from below
 * fails the whole file.
 */
#include "core/lists/hashcache_fast_reader.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/support/fast_json.h"

namespace tw {
namespace {

using fast_json::members_unique;
using fast_json::text_of;
using fast_json::unsigned_of;
namespace dom = fast_json::dom;

// Both members are required and any others are skipped unread. Repeats are checked up front with
// members_unique, since this loop keeps no list of names.
std::optional<SkippedStat> skipped_of(dom::element v) {
  if (v.type() != dom::element_type::OBJECT || !members_unique(v)) return std::nullopt;
  SkippedStat out;
  int seen = 0;
  for (dom::key_value_pair member : dom::object(v)) {
    if (member.key == "hash") {
      auto hash = text_of(member.value);
      if (!hash) return std::nullopt;
      out.hash = std::move(*hash);
      seen |= 1;
    } else if (member.key == "at_unix") {
      auto at = unsigned_of(member.value);
      if (!at) return std::nullopt;
      out.at_unix = *at;
      seen |= 2;
    }
  }
  if (seen != 3) return std::nullopt;
  return out;
}

std::optional<FileStat> entry_of(dom::element v) {
  if (v.type() != dom::element_type::OBJECT) return std::nullopt;
  FileStat out;
  // Bits of the five required members, in their written order.
  unsigned required = 0;
  std::vector<std::string_view> names;
  for (dom::key_value_pair member : dom::object(v)) {
    const std::string_view m = member.key;
    // A member named twice fails the entry; a linear search is enough for the few names an entry
    // has.
    if (std::find(names.begin(), names.end(), m) != names.end()) return std::nullopt;
    names.push_back(m);
    if (m == "size" || m == "mtime_s" || m == "mtime_ns") {
      auto n = unsigned_of(member.value);
      if (!n) return std::nullopt;
      (m == "size" ? out.size : m == "mtime_s" ? out.mtime_s : out.mtime_ns) = *n;
      required |= m == "size" ? 1u : m == "mtime_s" ? 2u : 4u;
    } else if (m == "sha256" || m == "head_hash") {
      auto text = text_of(member.value);
      if (!text) return std::nullopt;
      (m == "sha256" ? out.sha256 : out.head_hash) = std::move(*text);
      required |= m == "sha256" ? 8u : 16u;
    } else if (m == "last_commit_unix") {
      // A null value counts as absent and leaves the optional empty, the same as a missing member.
      if (member.value.type() != dom::element_type::NULL_VALUE) {
        auto n = unsigned_of(member.value);
        if (!n) return std::nullopt;
        out.last_commit_unix = *n;
      }
    } else if (m == "skipped") {
      if (member.value.type() != dom::element_type::NULL_VALUE) {
        auto skipped = skipped_of(member.value);
        if (!skipped) return std::nullopt;
        out.skipped = std::move(*skipped);
      }
    } else if (!members_unique(member.value)) {
      return std::nullopt;
    }
  }
  // 31 is all five bits (1|2|4|8|16). An entry lacking head_hash, for one, reaches only 15 and is
  // refused.
  if (required != 31u) return std::nullopt;
  return out;
}

}  // namespace

std::optional<HashCache> read_hashcache_fast(std::string_view text) {
  fast_json::Document parsed(text);
  auto doc = parsed.root();
  if (!doc || doc->type() != dom::element_type::OBJECT) return std::nullopt;
  HashCache cache;
  for (dom::key_value_pair member : dom::object(*doc)) {
    auto entry = entry_of(member.value);
    if (!entry) return std::nullopt;
    // A repeated key fails the whole file.
    if (!cache.emplace(std::string(member.key), std::move(*entry)).second) return std::nullopt;
  }
  return cache;
}

}  // namespace tw
