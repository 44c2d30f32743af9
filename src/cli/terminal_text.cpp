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

// What a terminal obeys rather than shows; TAB only moves to the next stop.
bool is_control(char32_t cp) {
  return (cp < 0x20 && cp != '\t') || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F);
}

// The bidirectional embeddings, overrides and isolates: they reorder the
// text after them, so a name could show as another.
bool is_bidi_control(char32_t cp) {
  return (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

// A byte that is a whole character shown as it is: printable ASCII or TAB.
bool is_plain_ascii(char c) {
  return (c >= 0x20 && c < 0x7F) || c == '\t';
}

}  // namespace

std::string terminal_text(std::string_view text, LineFeeds line_feeds) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    // Names are mostly plain ASCII: such runs are copied without decoding.
    const size_t plain = pos;
    while (pos < text.size() && is_plain_ascii(text[pos])) ++pos;
    out.append(text.substr(plain, pos - plain));
    if (pos == text.size()) break;

    const size_t start = pos;
    const char32_t cp = next_code_point(text, pos);
    const std::string_view bytes = text.substr(start, pos - start);
    // An invalid sequence decodes as U+FFFD too; only the real one is text.
    const bool invalid = cp == kReplacement && bytes != "\xEF\xBF\xBD";
    const bool kept_line_feed = cp == '\n' && line_feeds == LineFeeds::keep;
    if (invalid || is_bidi_control(cp) || (is_control(cp) && !kept_line_feed)) {
      append_escaped(out, bytes);
    } else {
      out.append(bytes);
    }
  }
  return out;
}

}  // namespace tw::cli
