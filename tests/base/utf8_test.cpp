#include "base/utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace tw {
namespace {

const std::string kFffd = "\xEF\xBF\xBD";

std::string fffd(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += kFffd;
  return out;
}

struct LossyCase {
  std::string input;
  std::string expected;
};

// Well-formed text, including every length boundary, passes through unchanged.
TEST(Utf8Test, WellFormedTextIsValidAndKept) {
  const std::vector<std::string> cases = {
      "",
      std::string("a\0b", 3),
      "\x7F",
      "\xC2\x80",          // U+0080
      "\xDF\xBF",          // U+07FF
      "\xE0\xA0\x80",      // U+0800
      "\xED\x9F\xBF",      // U+D7FF, just below the surrogates
      "\xEE\x80\x80",      // U+E000, just above them
      "\xEF\xBF\xBF",      // U+FFFF
      "\xF0\x90\x80\x80",  // U+10000
      "\xF4\x8F\xBF\xBF",  // U+10FFFF
      "文件 notes.md",
      "\xEF\xBF\xBD",  // a replacement character that was already there
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(test::escaped(text));
    EXPECT_TRUE(is_valid_utf8(text));
    EXPECT_EQ(lossy_utf8(text), text);
  }
}

// ASCII runs are skipped a word at a time: a bad byte is found at every
// offset from the start of a run, and a good sequence is accepted there.
TEST(Utf8Test, EveryOffsetAfterAsciiIsChecked) {
  for (size_t offset = 0; offset <= 20; ++offset) {
    SCOPED_TRACE(offset);
    const std::string run(offset, 'a');
    EXPECT_FALSE(is_valid_utf8(run + "\x80" + std::string(9, 'b')));
    EXPECT_FALSE(is_valid_utf8(run + "\xE6\x96"));
    EXPECT_TRUE(is_valid_utf8(run + "\xE6\x96\x87" + std::string(9, 'b')));
    EXPECT_TRUE(is_valid_utf8(run));
  }
}

// One U+FFFD per maximal subpart of an ill-formed sequence.
TEST(Utf8Test, LossyDecodingReplacesEachMaximalSubpart) {
  const std::vector<LossyCase> cases = {
      {"\x80", fffd(1)},
      {"\xBF\x80", fffd(2)},
      {"\xC0\xAF", fffd(2)},          // overlong "/": C0 is never a lead byte
      {"\xC1\xBF", fffd(2)},          // overlong
      {"\xE0\x80\xAF", fffd(3)},      // overlong three-byte form
      {"\xF0\x80\x80", fffd(3)},      // overlong four-byte start
      {"\xF0\x80\x80\xAF", fffd(4)},  // overlong four-byte form
      {"\xED\xA0\x80", fffd(3)},      // high surrogate
      {"\xED\xBF\xBF", fffd(3)},      // low surrogate
      {"\xF4\x90\x80\x80", fffd(4)},  // above U+10FFFF
      {"\xF5\x80\x80\x80", fffd(4)},  // F5 is never a lead byte
      {"\xFE\xFF", fffd(2)},
      {"\xC2", fffd(1)},          // truncated at the end
      {"\xE1\x80", fffd(1)},      // truncated at the end, one subpart
      {"\xF0\x90\x80", fffd(1)},  // truncated at the end, one subpart
      {"\xE1\x80"
       "a",
       fffd(1) + "a"},  // truncated before ASCII, which is kept
      {"\xF1\x80\x80\xE1\x80\xC2", fffd(3)},
      {"x\xC2\xC2\xA9y", "x" + fffd(1) + "\xC2\xA9y"},  // the second lead starts afresh
      // The example of the Unicode Standard, section 3.9.
      {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
       "a" + fffd(3) + "b" + fffd(1) + "c" + fffd(2) + "d"},
  };
  for (const LossyCase& c : cases) {
    SCOPED_TRACE(test::escaped(c.input));
    EXPECT_FALSE(is_valid_utf8(c.input));
    const std::string out = lossy_utf8(c.input);
    EXPECT_EQ(test::escaped(out), test::escaped(c.expected));
    EXPECT_TRUE(is_valid_utf8(out));
  }
}

TEST(Utf8Test, CountsCodePointsNotBytes) {
  const std::vector<std::pair<std::string, size_t>> cases = {
      {"", 0},
      {"abc", 3},
      {"文件", 2},
      {"\xF0\x9F\x98\x80", 1},  // one emoji, four bytes
      {"e\xCC\x81", 2},         // e and a combining accent are two code points
      {std::string("\0\0", 2), 2},
  };
  for (const auto& [text, n] : cases) {
    SCOPED_TRACE(test::escaped(text));
    EXPECT_EQ(count_code_points(text), n);
  }
}

// Ill-formed input counts as the text lossy_utf8 makes of it, so padding lines
// up with what is shown.
TEST(Utf8Test, CountOfIllFormedTextMatchesItsLossyForm) {
  const std::vector<std::string> cases = {"\xE1\x80", "a\xF0\x80\x80z", "\xED\xA0\x80", "\xC0\xAF",
                                          "\xF1\x80\x80\xE1\x80\xC2"};
  for (const std::string& text : cases) {
    SCOPED_TRACE(test::escaped(text));
    EXPECT_EQ(count_code_points(text), count_code_points(lossy_utf8(text)));
  }
}

TEST(Utf8Test, NextCodePointDecodesAndSkipsSubparts) {
  const std::string text = "a\xC3\xA9\xE1\x80\xF0\x9F\x98\x80";
  size_t pos = 0;
  EXPECT_EQ(next_code_point(text, pos), U'a');
  EXPECT_EQ(next_code_point(text, pos), U'\u00E9');
  EXPECT_EQ(next_code_point(text, pos), U'\uFFFD');
  EXPECT_EQ(pos, 5u);
  EXPECT_EQ(next_code_point(text, pos), U'\U0001F600');
  EXPECT_EQ(pos, text.size());
}

}  // namespace
}  // namespace tw
