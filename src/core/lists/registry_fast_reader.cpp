/*
 * Reads registry.json through the fast parser's DOM and accepts only what the strict reader in
 * registry.cpp accepts. The root must be an array, and each element either a path string or an
 * object with one string "path" and correctly typed optional members. Any refusal yields nothing,
 * and the caller then falls back to the strict reader for the message. Member names must also not
 * repeat, which is checked with bits for known names and a short list for others.
 */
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
  // A repeated member refuses the entry: the four known ones are marked by
  // bits, the names of any others kept in a small list, all names checked
  // at once past its end.
  unsigned known = 0;
  std::array<std::string_view, 4> others;
  size_t other_count = 0;
  bool many = false;
  // Sets the member's bit and says whether it was clear before. A second copy of a known member is
  // therefore refused even when its value is well typed.
  const auto first_time = [&](unsigned bit) {
    if (known & bit) return false;
    known |= bit;
    return true;
  };
  for (dom::key_value_pair member : dom::object(v)) {
    const std::string_view m = member.key;
    if (m == "path") {
      auto path = text_of(member.value);
      if (!first_time(1) || !path) return std::nullopt;
      entry.path = std::move(*path);
    } else if (m == "deleted") {
      if (!first_time(2) || member.value.type() != dom::element_type::BOOL) return std::nullopt;
      entry.deleted = bool(member.value.get_bool());
    } else if (m == "missing") {
      auto n = unsigned_of(member.value);
      // The bound keeps the count within its 32-bit field, so a "missing" of 4294967296 refuses
      // the entry.
      if (!first_time(4) || !n || *n > std::numeric_limits<uint32_t>::max()) return std::nullopt;
      entry.missing = static_cast<uint32_t>(*n);
    } else if (m == "last_seen") {
      if (!first_time(8)) return std::nullopt;
      // A null "last_seen" leaves the time empty, exactly as an absent member does.
      if (member.value.type() != dom::element_type::NULL_VALUE) {
        auto n = signed_of(member.value);
        if (!n) return std::nullopt;
        entry.last_seen = *n;
      }
    } else {
      // Read past and dropped, but held to the same rules.
      const auto end = others.begin() + other_count;
      // An unknown name already among the recorded ones, or a value with repeated names inside it,
      // refuses the entry.
      if (std::find(others.begin(), end, m) != end || !members_unique(member.value)) {
        return std::nullopt;
      }
      if (other_count < others.size()) {
        others[other_count++] = m;
      } else {
        // Past four unknown names the list stops recording, and the whole object is instead
        // checked for repeats once at the end.
        many = true;
      }
    }
  }
  // An object without "path" is refused. For an object with five unknown names, the final
  // members_unique call catches repeats the short list could not.
  if (!(known & 1) || (many && !members_unique(v))) return std::nullopt;
  return entry;
}

}  // namespace

// Stops at the first refused element, so a partly good file gives nothing rather than a shortened
// list of entries.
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
