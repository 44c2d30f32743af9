#include "base/unicode_text.h"

#include <unicode/ustring.h>

#include <vector>

#include "base/utf8.h"

namespace tw {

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
    if (!is_unicode_white_space(next_code_point(text, next))) break;
    begin = next;
  }
  // Walk forwards remembering where the last non-space ended, since UTF-8
  // cannot be decoded backwards without the same scan.
  size_t end = begin;
  for (size_t pos = begin; pos < text.size();) {
    const char32_t cp = next_code_point(text, pos);
    if (!is_unicode_white_space(cp)) end = pos;
  }
  return text.substr(begin, end - begin);
}

std::string to_lower_full(std::string_view text) {
  const std::string valid = is_valid_utf8(text) ? std::string(text) : lossy_utf8(text);
  UErrorCode status = U_ZERO_ERROR;
  int32_t len16 = 0;
  u_strFromUTF8(nullptr, 0, &len16, valid.data(), static_cast<int32_t>(valid.size()), &status);
  status = U_ZERO_ERROR;
  std::vector<UChar> src(static_cast<size_t>(len16) + 1);
  u_strFromUTF8(src.data(), len16 + 1, nullptr, valid.data(), static_cast<int32_t>(valid.size()),
                &status);
  if (U_FAILURE(status)) return valid;

  // Lower-casing can lengthen the text (İ becomes i and a combining dot).
  std::vector<UChar> lower(static_cast<size_t>(len16) * 3 + 1);
  status = U_ZERO_ERROR;
  const int32_t len_lower = u_strToLower(lower.data(), static_cast<int32_t>(lower.size()),
                                         src.data(), len16, "", &status);
  if (U_FAILURE(status)) return valid;

  int32_t len8 = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8(nullptr, 0, &len8, lower.data(), len_lower, &status);
  std::string out(static_cast<size_t>(len8), '\0');
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), len8, nullptr, lower.data(), len_lower, &status);
  if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) return valid;
  return out;
}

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
