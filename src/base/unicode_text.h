// Unicode operations on UTF-8 text: White_Space trimming and console padding
// by code points. Full lower-casing, which needs ICU, is platform/lower_case.h.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tw {

// True for the 25 code points of Unicode's White_Space property.
bool is_unicode_white_space(char32_t cp);

// `text` without White_Space at either end.
std::string_view trim_white_space(std::string_view text);

// `text` followed by blanks up to `width` code points (never cut).
std::string pad_right(std::string_view text, size_t width);
// Blanks up to `width` code points, then `text`.
std::string pad_left(std::string_view text, size_t width);

}  // namespace tw
