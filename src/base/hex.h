// Hexadecimal text: digits and decoding.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tw {

// The digits of lowercase hex, by value.
inline constexpr char kLowerHexDigits[] = "0123456789abcdef";

inline bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The bytes written as pairs of hex digits (either case); nothing for an odd
// length or a character that is not a hex digit.
std::optional<std::string> decode_hex(std::string_view s);

// `bytes` as pairs of lowercase hex digits.
std::string encode_hex(std::string_view bytes);

}  // namespace tw
