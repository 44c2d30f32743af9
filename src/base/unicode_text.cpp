/*
 * Trims Unicode White_Space by decoding code points with next_code_point, and pads text to a width
 * counted in code points.
 */
#include "base/unicode_text.h"

#include "base/utf8.h"

namespace tw {

// The 14 listed cases plus the 11 in U+2000..U+200A make the 25 code points.
bool is_unicode_white_space(char32_t cp) {
  switch (cp) {
    case 0x0009:
    case 0x000A:
    case 0x000B:
    case 0x000C:
    case 0x000D:
    case 0x0020:
    case 0x0085:
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

std::string_view trim_white_space(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    size_t next = begin;
    // An invalid byte decodes as U+FFFD, which is not white space, so trimming stops there.
    if (!is_unicode_white_space(next_code_point(text, next))) break;
    begin = next;
  }
  // Walk forwards remembering where the last non-space ended, since UTF-8
  // cannot be decoded backwards without the same scan.
  size_t end = begin;
  for (size_t pos = begin; pos < text.size();) {
    const char32_t cp = next_code_point(text, pos);
    // pos is already past the code point, so `end` is where it ends; for "a  ", end becomes 1.
    if (!is_unicode_white_space(cp)) end = pos;
  }
  return text.substr(begin, end - begin);
}

// Width is counted in code points, not bytes: "é" (two bytes) counts as one.
std::string pad_right(std::string_view text, size_t width) {
  std::string out(text);
  const size_t n = count_code_points(text);
  if (n < width) out.append(width - n, ' ');
  return out;
}

std::string pad_left(std::string_view text, size_t width) {
  const size_t n = count_code_points(text);
  std::string out;
  if (n < width) out.append(width - n, ' ');
  out.append(text);
  return out;
}

}  // namespace tw
