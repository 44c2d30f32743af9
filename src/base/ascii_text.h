// ASCII-only text tests, for protocol and markup words whose case does not
// matter (HTTP header names, HTML tags).
#pragma once

#include <string_view>

namespace tw {

// True when `text` starts with `lower_prefix` (given in lower case), ASCII
// letters compared without regard to case.
inline bool starts_with_ascii_nocase(std::string_view text, std::string_view lower_prefix) {
  if (text.size() < lower_prefix.size()) return false;
  for (size_t i = 0; i < lower_prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower_prefix[i]) return false;
  }
  return true;
}

}  // namespace tw
