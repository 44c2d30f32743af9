// Whole texts read as decimal integers: every character belongs to the
// number, and a number that does not fit is no number.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tw {

// Whether one '+' may stand before the digits. A '-' is a sign only for
// signed numbers; "+-1" is never a number.
enum class LeadingPlus { refuse, accept };

// ASCII digits with an optional '-' (and '+' when accepted), within 64 bits.
std::optional<int64_t> parse_int64(std::string_view s, LeadingPlus plus = LeadingPlus::refuse);

// ASCII digits (with an optional '+' when accepted), within 64 bits.
std::optional<uint64_t> parse_uint64(std::string_view s, LeadingPlus plus = LeadingPlus::refuse);

}  // namespace tw
