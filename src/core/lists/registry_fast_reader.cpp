#include "core/lists/registry_fast_reader.h"

#include <algorithm>
#include <array>
#include <limits>

#include "core/support/fast_json.h"

namespace tw {
namespace {

using fast_json::members_unique;
using fast_json::signed_of;
using fast_json::text_of;
using fast_json::unsigned_of;
namespace dom = fast_json::dom;

std::optional<RegEntry> entry_of(dom::element v) {
  if (v.type() == dom::element_type::STRING) return RegEntry::plain(*text_of(v));
  if (v.type() != dom::element_type::OBJECT) return std::nullopt;
  RegEntry entry = RegEntry::full("");
  bool has_path = false;
  // An entry has four members: a small list of names finds a repeated one;
  // more than fit are checked all at once at the end.
  std::array<std::string_view, 8> names;
  size_t named = 0;
  bool more = false;
  for (dom::key_value_pair member : dom::object(v)) {
    const std::string_view m = member.key;
    if (std::find(names.begin(), names.begin() + named, m) != names.begin() + named) {
      return std::nullopt;
    }
    if (named < names.size()) {
      names[named++] = m;
    } else {
      more = true;
    }
    if (m == "path") {
      auto path = text_of(member.value);
      if (!path) return std::nullopt;
      entry.path = std::move(*path);
      has_path = true;
    } else if (m == "deleted") {
      if (member.value.type() != dom::element_type::BOOL) return std::nullopt;
      entry.deleted = bool(member.value.get_bool());
    } else if (m == "missing") {
      auto n = unsigned_of(member.value);
      if (!n || *n > std::numeric_limits<uint32_t>::max()) return std::nullopt;
      entry.missing = static_cast<uint32_t>(*n);
    } else if (m == "last_seen") {
      if (member.value.type() != dom::element_type::NULL_VALUE) {
        auto n = signed_of(member.value);
        if (!n) return std::nullopt;
        entry.last_seen = *n;
      }
    } else {
      // Read past and dropped, but held to the same rules.
      if (!members_unique(member.value)) return std::nullopt;
    }
  }
  if (!has_path || (more && !members_unique(v))) return std::nullopt;
  return entry;
}

}  // namespace

std::optional<std::vector<RegEntry>> read_registry_fast(std::string_view text) {
  fast_json::Document parsed(text);
  auto doc = parsed.root();
  if (!doc || doc->type() != dom::element_type::ARRAY) return std::nullopt;
  const dom::array list(*doc);
  std::vector<RegEntry> entries;
  entries.reserve(list.size());
  for (dom::element item : list) {
    auto entry = entry_of(item);
    if (!entry) return std::nullopt;
    entries.push_back(std::move(*entry));
  }
  return entries;
}

}  // namespace tw
