#include "base/unicode_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tw {
namespace {

TEST(UnicodeTextTest, WhiteSpaceIsExactlyTheUnicodeProperty) {
  const std::vector<char32_t> members = {0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x0020, 0x0085,
                                         0x00A0, 0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004,
                                         0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028,
                                         0x2029, 0x202F, 0x205F, 0x3000};
  ASSERT_EQ(members.size(), 25u);
  for (char32_t cp : members) {
    SCOPED_TRACE(static_cast<uint32_t>(cp));
    EXPECT_TRUE(is_unicode_white_space(cp));
  }
  // Look-alikes: separators without the property, zero-width characters.
  for (char32_t cp :
       {0x0000, 0x001C, 0x001F, 0x0008, 0x00AD, 0x180E, 0x200B, 0x200C, 0x2060, 0xFEFF, 0xFFFD}) {
    SCOPED_TRACE(static_cast<uint32_t>(cp));
    EXPECT_FALSE(is_unicode_white_space(cp));
  }
}

TEST(UnicodeTextTest, TrimRemovesWhiteSpaceAtBothEndsOnly) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {" \t\r\n", ""},
      {"\u3000\u3000", ""},
      {"  a b  ", "a b"},
      {"\u3000名字\u3000", "名字"},
      {"\u00A0x\u00A0", "x"},
      {"\u2028x\u2029", "x"},
      {"\xC2\x85x\u1680", "x"},            // NEXT LINE and OGHAM SPACE MARK
      {"\u200Bx\u200B", "\u200Bx\u200B"},  // zero-width space is not White_Space
      {"\uFEFFx", "\uFEFFx"},
      {"a\u3000\u00A0b", "a\u3000\u00A0b"},  // inner spaces stay
      {" \xFF ", "\xFF"},                    // ill-formed bytes are not spaces
      {" \xE3\x80 ", "\xE3\x80"},            // nor is a truncated U+3000
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(trim_white_space(in), out);
  }
}

TEST(UnicodeTextTest, PaddingCountsCodePoints) {
  EXPECT_EQ(pad_right("文件", 5), "文件   ");
  EXPECT_EQ(pad_left("文件", 5), "   文件");
  EXPECT_EQ(pad_right("\xF0\x9F\x98\x80", 2), "\xF0\x9F\x98\x80 ");
  EXPECT_EQ(pad_right("e\xCC\x81", 3), "e\xCC\x81 ");  // two code points, one column
  EXPECT_EQ(pad_right("", 3), "   ");
  // Equal or longer text is never cut.
  EXPECT_EQ(pad_right("abc", 3), "abc");
  EXPECT_EQ(pad_left("abcdef", 3), "abcdef");
  EXPECT_EQ(pad_right("文件名字", 2), "文件名字");
}

}  // namespace
}  // namespace tw
