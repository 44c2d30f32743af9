/*
 * Keeps the simdjson readers as strict as the nlohmann reader. Document refuses text that might
 * contain a negative zero, the integer accessors apply the strict range rules, and members_unique
 * rejects repeated names. Callers parse through Document::root and then read values with these
 * accessors.
 */
#include "core/support/fast_json.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace tw::fast_json {
namespace {

// simdjson reads "-0" as the integer 0, the strict reader as a signed one,
// which no unsigned member takes. Such a text (or a string holding "-0"
// before a separator, which is rare) is left to the strict reader.
bool may_hold_negative_zero(std::string_view text) {
  // A "-0" counts unless a digit, dot or exponent follows it: "-0," or a "-0" at the end returns
  // true, while "-0.5" and "-0e1" do not.
  for (size_t at = text.find("-0"); at != std::string_view::npos; at = text.find("-0", at + 2)) {
    if (at + 2 == text.size()) return true;
    const char next = text[at + 2];
    if ((next < '0' || next > '9') && next != '.' && next != 'e' && next != 'E') return true;
  }
  return false;
}

}  // namespace

std::optional<dom::element> Document::root() {
  // Checked before parsing, so such text never reaches simdjson.
  if (may_hold_negative_zero(std::string_view(padded_.data(), padded_.size()))) {
    return std::nullopt;
  }
  dom::element doc;
  if (parser_.parse(padded_).get(doc) != simdjson::SUCCESS) return std::nullopt;
  return doc;
}

std::optional<uint64_t> unsigned_of(dom::element v) {
  if (v.type() == dom::element_type::UINT64) return uint64_t(v.get_uint64());
  if (v.type() == dom::element_type::INT64) {
    const int64_t n = v.get_int64();
    // A non-negative value that simdjson stored as signed is accepted; -1 is not.
    if (n >= 0) return static_cast<uint64_t>(n);
  }
  return std::nullopt;
}

std::optional<int64_t> signed_of(dom::element v) {
  if (v.type() == dom::element_type::INT64) return int64_t(v.get_int64());
  if (v.type() == dom::element_type::UINT64) {
    const uint64_t n = v.get_uint64();
    // Values above 9223372036854775807 do not fit a signed 64-bit integer and are refused.
    if (n <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      return static_cast<int64_t>(n);
    }
  }
  return std::nullopt;
}

std::optional<std::string> text_of(dom::element v) {
  if (v.type() != dom::element_type::STRING) return std::nullopt;
  return std::string(std::string_view(v.get_string()));
}

// Recurses through arrays and member values. Names are compared by linear search, so one object
// with n members costs on the order of n squared comparisons.
bool members_unique(dom::element v) {
  if (v.type() == dom::element_type::ARRAY) {
    for (dom::element item : dom::array(v)) {
      if (!members_unique(item)) return false;
    }
    return true;
  }
  if (v.type() != dom::element_type::OBJECT) return true;
  std::vector<std::string_view> names;
  for (dom::key_value_pair member : dom::object(v)) {
    if (std::find(names.begin(), names.end(), member.key) != names.end()) return false;
    names.push_back(member.key);
    if (!members_unique(member.value)) return false;
  }
  return true;
}

}  // namespace tw::fast_json
