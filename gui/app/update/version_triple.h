// Release versions as three numbers, compared major first.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tw::gui::update {

struct VersionTriple {
  uint64_t major = 0;
  uint64_t minor = 0;
  uint64_t patch = 0;

  auto operator<=>(const VersionTriple&) const = default;
};

// "2.1.0", also with white space around it and any number of leading
// lowercase "v": exactly three dot-separated unsigned 64-bit decimals, each
// an optional "+" and digits (leading zeros allowed). Nothing otherwise.
std::optional<VersionTriple> parse_version(std::string_view text);

}  // namespace tw::gui::update
