/*
 * UTF-8 handling rests on scan_sequence, which measures one sequence from its lead byte.
 * is_valid_utf8 requires every sequence to be complete, lossy_utf8 copies complete ones and writes
 * U+FFFD for the rest, and next_code_point decodes one or skips a bad one. count_code_points
 * counts the steps next_code_point takes, so it agrees with the U+FFFDs that lossy_utf8 writes.
 */
#include "base/utf8.h"

#include <cstdint>
#include <cstring>

namespace tw {
namespace {

// Length of the well-formed prefix of a sequence starting at `pos`, and the
// length it should have; equal lengths mean a complete code point.
struct SeqScan {
  size_t valid = 0;
  size_t needed = 0;
};

SeqScan scan_sequence(std::string_view s, size_t pos) {
  const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = b(pos);
  if (lead < 0x80) return {1, 1};
  size_t needed = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  // The second byte's range is narrowed after E0 and F0 (which would allow overlong forms), ED
  // (surrogates) and F4 (values above U+10FFFF).
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 2;
  } else if (lead == 0xE0) {
    needed = 3, lo = 0xA0;
  } else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
    needed = 3;
  } else if (lead == 0xED) {
    needed = 3, hi = 0x9F;
  } else if (lead == 0xF0) {
    needed = 4, lo = 0x90;
  } else if (lead >= 0xF1 && lead <= 0xF3) {
    needed = 4;
  } else if (lead == 0xF4) {
    needed = 4, hi = 0x8F;
  } else {
    // A valid length of 0 marks a stray byte: a continuation byte, C0, C1 or F5 and above.
    return {0, 1};  // never a lead byte
  }
  size_t valid = 1;
  // The end of the text also stops the scan, so a cut-off sequence gives valid < needed.
  while (valid < needed && pos + valid < s.size()) {
    const unsigned char c = b(pos + valid);
    const bool in_range = valid == 1 ? (c >= lo && c <= hi) : (c >= 0x80 && c <= 0xBF);
    if (!in_range) break;
    ++valid;
  }
  return {valid, needed};
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  size_t pos = 0;
  while (pos < bytes.size()) {
    // Runs of ASCII, most of a list file, go eight bytes at a time.
    while (pos + 8 <= bytes.size()) {
      uint64_t word;
      std::memcpy(&word, bytes.data() + pos, 8);
      // Any byte with its high bit set ends the fast loop; memcpy avoids an unaligned read.
      if (word & 0x8080808080808080ULL) break;
      pos += 8;
    }
    if (pos == bytes.size()) break;
    const SeqScan sc = scan_sequence(bytes, pos);
    if (sc.valid != sc.needed) return false;
    pos += sc.valid;
  }
  return true;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t pos = 0;
  while (pos < bytes.size()) {
    const SeqScan sc = scan_sequence(bytes, pos);
    if (sc.valid == sc.needed) {
      out.append(bytes.substr(pos, sc.valid));
      pos += sc.valid;
    } else {
      out += "\xEF\xBF\xBD";
      // For the bytes E2 82 41: valid 2 and needed 3, so one U+FFFD replaces E2 82 and 'A'
      // follows; a stray byte is skipped alone.
      pos += sc.valid == 0 ? 1 : sc.valid;
    }
  }
  return out;
}

char32_t next_code_point(std::string_view text, size_t& pos) {
  const SeqScan sc = scan_sequence(text, pos);
  if (sc.valid != sc.needed) {
    pos += sc.valid == 0 ? 1 : sc.valid;
    return 0xFFFD;
  }
  const auto b = [&](size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  char32_t cp = 0;
  switch (sc.needed) {
    case 1:
      cp = b(0);
      break;
    case 2:
      // For C3 A9: (0x03 << 6) | 0x29 = 0xE9.
      cp = ((b(0) & 0x1Fu) << 6) | (b(1) & 0x3Fu);
      break;
    case 3:
      cp = ((b(0) & 0x0Fu) << 12) | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu);
      break;
    default:
      cp = ((b(0) & 0x07u) << 18) | ((b(1) & 0x3Fu) << 12) | ((b(2) & 0x3Fu) << 6) | (b(3) & 0x3Fu);
  }
  pos += sc.needed;
  return cp;
}

size_t count_code_points(std::string_view text) {
  size_t n = 0;
  // Each call advances pos by at least one byte, so the loop ends, with n counting one per step.
  for (size_t pos = 0; pos < text.size(); ++n) next_code_point(text, pos);
  return n;
}

}  // namespace tw
