/*
 * Decimal parsing is one template over the integer type, and the two public functions only choose
 * that type.
 */
#include "base/decimal.h"

#include <charconv>

namespace tw {
namespace {

template <class T>
std::optional<T> parse_whole(std::string_view s, LeadingPlus plus) {
  // from_chars takes a '-' for signed types but never a '+'.
  if (plus == LeadingPlus::accept && s.starts_with('+')) {
    // After an accepted '+', a '-' is refused, so "+-1" never reads as -1 for int64.
    s.remove_prefix(1);
    if (s.starts_with('-')) return std::nullopt;
  }
  T value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // Empty text (including a lone "+"), an out-of-range value and trailing characters such as "12a"
  // all give nothing.
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<int64_t> parse_int64(std::string_view s, LeadingPlus plus) {
  return parse_whole<int64_t>(s, plus);
}

std::optional<uint64_t> parse_uint64(std::string_view s, LeadingPlus plus) {
  return parse_whole<uint64_t>(s, plus);
}

}  // namespace tw
