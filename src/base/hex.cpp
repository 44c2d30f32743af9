/*
 * Converts between bytes and hex text, decoding either case and always encoding lowercase.
 */
#include "base/hex.h"

namespace tw {
namespace {

// The caller checks is_hex_digit first, so the last branch only sees 'A' to 'F'.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

}  // namespace

std::optional<std::string> decode_hex(std::string_view s) {
  if (s.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(s.size() / 2);
  for (size_t i = 0; i < s.size(); i += 2) {
    if (!is_hex_digit(s[i]) || !is_hex_digit(s[i + 1])) return std::nullopt;
    // For the pair "4f": 4 * 16 + 15 = 79.
    out.push_back(static_cast<char>(hex_value(s[i]) * 16 + hex_value(s[i + 1])));
  }
  return out;
}

std::string encode_hex(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    // High nibble first: the byte 0x4F becomes "4f".
    out += kLowerHexDigits[byte >> 4];
    out += kLowerHexDigits[byte & 0xF];
  }
  return out;
}

}  // namespace tw
