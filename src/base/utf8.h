// UTF-8 checks and decoding shared by every module that turns bytes into text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tw {

// True when `bytes` is well-formed UTF-8 (no surrogates, no overlongs).
bool is_valid_utf8(std::string_view bytes);

// Decodes `bytes`, replacing each maximal invalid subpart with one U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// Number of code points in UTF-8 text; each maximal invalid subpart counts as
// one, as the U+FFFD that lossy_utf8 shows for it.
size_t count_code_points(std::string_view text);

// Decodes the code point at `pos` of valid UTF-8 text and advances `pos`.
// A maximal invalid subpart decodes as one U+FFFD and is skipped whole.
char32_t next_code_point(std::string_view text, size_t& pos);

}  // namespace tw
