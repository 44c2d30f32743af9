#include "cli/terminal_text.h"

#include <fmt/format.h>

#include "base/utf8.h"

namespace tw::cli {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

void append_escaped(std::string& out, std::string_view bytes) {
  for (const char c : bytes)
    fmt::format_to(std::back_inserter(out), "\\x{:02x}", static_cast<unsigned char>(c));
}

bool is_control(char32_t cp) {
  return cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F);
}

}  // namespace

std::string terminal_text(std::string_view text, LineFeeds line_feeds) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t start = pos;
    const char32_t cp = next_code_point(text, pos);
    const std::string_view bytes = text.substr(start, pos - start);
    // An invalid sequence decodes as U+FFFD too; only the real one is text.
    const bool invalid = cp == kReplacement && bytes != "\xEF\xBF\xBD";
    const bool reads_as_escape = cp == '\\' && pos < text.size() && text[pos] == 'x';
    if (invalid || reads_as_escape ||
        (is_control(cp) && !(cp == '\n' && line_feeds == LineFeeds::keep))) {
      append_escaped(out, bytes);
    } else {
      out.append(bytes);
    }
  }
  return out;
}

}  // namespace tw::cli
