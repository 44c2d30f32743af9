#include "cli/terminal_text.h"

#include <gtest/gtest.h>

#include <string>

namespace tw::cli {
namespace {

struct Case {
  std::string text;
  std::string names;  // LineFeeds::escape
  std::string lines;  // LineFeeds::keep
};

TEST(TerminalText, EscapesWhatATerminalWouldObeyOrReorderAndNothingElse) {
  const Case cases[] = {
      {"notes/a.md", "notes/a.md", "notes/a.md"},
      {"日记 🎉 Ünïcode.md", "日记 🎉 Ünïcode.md", "日记 🎉 Ünïcode.md"},
      // ESC sequences and BEL, the screen-clearing name.
      {"evil\x1b[2J\a.md", "evil\\x1b[2J\\x07.md", "evil\\x1b[2J\\x07.md"},
      // NUL, backspace, carriage return, the last C0 and DEL; a TAB is text.
      {std::string("a\0b", 3), "a\\x00b", "a\\x00b"},
      {"x\b\t\r\x1f\x7f", "x\\x08\t\\x0d\\x1f\\x7f", "x\\x08\t\\x0d\\x1f\\x7f"},
      {"a\tb\t", "a\tb\t", "a\tb\t"},
      // A line feed is a break only where the caller keeps it.
      {"one\ntwo\r\n", "one\\x0atwo\\x0d\\x0a", "one\ntwo\\x0d\n"},
      // C1 controls (U+0080, U+009B CSI, U+009F) as their UTF-8 bytes; U+00A0 is text.
      {"\xc2\x80\xc2\x9b"
       "2J\xc2\x9f\xc2\xa0",
       "\\xc2\\x80\\xc2\\x9b2J\\xc2\\x9f\xc2\xa0", "\\xc2\\x80\\xc2\\x9b2J\\xc2\\x9f\xc2\xa0"},
      // Bytes that are not UTF-8 (a raw 8-bit CSI, a cut sequence); a real U+FFFD stays.
      {"a\x9b"
       "b\xe6\x97",
       "a\\x9bb\\xe6\\x97", "a\\x9bb\\xe6\\x97"},
      {"\xef\xbf\xbd", "\xef\xbf\xbd", "\xef\xbf\xbd"},
      // Backslashes are ordinary text, one before an "x" too.
      {"C:\\dir\\ \\n", "C:\\dir\\ \\n", "C:\\dir\\ \\n"},
      {"C:\\x1b \\\\x", "C:\\x1b \\\\x", "C:\\x1b \\\\x"},
      // The bidirectional controls as their UTF-8 bytes: the override that
      // turns "invoice<RLO>gpj.md" into "invoicedm.jpg" on screen, the first
      // embedding (U+202A) and the isolates U+2066 and U+2069.
      {"invoice\u202egpj.md", "invoice\\xe2\\x80\\xaegpj.md", "invoice\\xe2\\x80\\xaegpj.md"},
      {"\u202a\u2066x\u2069", "\\xe2\\x80\\xaa\\xe2\\x81\\xa6x\\xe2\\x81\\xa9",
       "\\xe2\\x80\\xaa\\xe2\\x81\\xa6x\\xe2\\x81\\xa9"},
      // Their neighbours are text: U+2029, U+202F, U+2065, U+206A, and the
      // marks U+200E and U+200F, which reorder nothing around them.
      {"\u2029\u202f\u2065\u206a\u200e\u200f", "\u2029\u202f\u2065\u206a\u200e\u200f",
       "\u2029\u202f\u2065\u206a\u200e\u200f"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(terminal_text(c.text), c.names) << c.text;
    EXPECT_EQ(terminal_lines(c.text), c.lines) << c.text;
  }
}

}  // namespace
}  // namespace tw::cli
