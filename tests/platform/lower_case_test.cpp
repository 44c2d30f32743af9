#include "platform/lower_case.h"

#include <gtest/gtest.h>
#include <unicode/ustring.h>

#include <string>
#include <vector>

#include "base/utf8.h"
#include "support/test_support.h"

namespace tw::platform {
namespace {

TEST(LowerCaseTest, LowerCasingIsFullAndRootLocale) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"Notes.MD", "notes.md"},
      {"ABC xyz 09 @[`{", "abc xyz 09 @[`{"},  // ASCII: only A-Z change
      {"İ", "i\u0307"},                        // full mapping: one letter becomes two code points
      {"I", "i"},                              // root locale, not Turkish
      {"DİYARBAKIR", "di\u0307yarbakir"},
      {"ΣΑΣ", "σας"},  // final sigma takes its word-final form
      {"ΟΔΥΣΣΕΥΣ Σ", "οδυσσευς σ"},
      {"Straße", "straße"},
      {"ẞ", "ß"},
      {"ǅ", "ǆ"},
      {"ÀÉÎ", "àéî"},
      {"ÄÖÜ Ñ Ç Ø Þ", "äöü ñ ç ø þ"},  // Latin-1
      {"文件", "文件"},
      {"Ｆｕｌｌ", "ｆｕｌｌ"},      // full-width Latin
      {"\U00010400", "\U00010428"},  // outside the BMP
      {std::string("A\0B", 3), std::string("a\0b", 3)},
      {"A\xFF"
       "B",
       "a\uFFFDb"},  // ill-formed bytes are decoded lossily first
      {"AB\xFF", "ab\uFFFD"},
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(to_lower_full(in), out);
  }
}

// Every letter of the input doubles in length; the result must not be cut.
TEST(LowerCaseTest, LowerCasingGrowsWithoutLimit) {
  std::string in, expected;
  for (int i = 0; i < 2000; ++i) {
    in += "İ";
    expected += "i\u0307";
  }
  EXPECT_EQ(to_lower_full(in), expected);
}

// ICU linked directly, the way lower-casing was done before ICU was opened
// on demand: the oracle for "the same result for every input".
std::string icu_linked_lower(const std::string& text) {
  const std::string valid = is_valid_utf8(text) ? text : lossy_utf8(text);
  UErrorCode status = U_ZERO_ERROR;
  int32_t len16 = 0;
  u_strFromUTF8(nullptr, 0, &len16, valid.data(), static_cast<int32_t>(valid.size()), &status);
  status = U_ZERO_ERROR;
  std::vector<UChar> src(static_cast<size_t>(len16) + 1);
  u_strFromUTF8(src.data(), len16 + 1, nullptr, valid.data(), static_cast<int32_t>(valid.size()),
                &status);
  std::vector<UChar> lower(static_cast<size_t>(len16) * 3 + 1);
  status = U_ZERO_ERROR;
  const int32_t n = u_strToLower(lower.data(), static_cast<int32_t>(lower.size()), src.data(),
                                 len16, "", &status);
  int32_t len8 = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8(nullptr, 0, &len8, lower.data(), n, &status);
  std::string out(static_cast<size_t>(len8), '\0');
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), len8, nullptr, lower.data(), n, &status);
  return out;
}

// Every code point, alone and inside a word (where context rules such as the
// final sigma apply), and every single byte, valid or not.
TEST(LowerCaseTest, SameAsLinkedIcuForEveryCodePointAndByte) {
  int differences = 0;
  for (char32_t cp = 0; cp <= 0x10FFFF && differences < 10; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    for (const std::string& in : {test::utf8_of(cp), "AΣ" + test::utf8_of(cp) + "B"}) {
      if (to_lower_full(in) != icu_linked_lower(in)) {
        ADD_FAILURE() << "U+" << std::hex << static_cast<uint32_t>(cp);
        ++differences;
      }
    }
  }
  for (int byte = 0; byte < 256; ++byte) {
    const std::string in = "Q" + std::string(1, static_cast<char>(byte)) + "Σ";
    EXPECT_EQ(to_lower_full(in), icu_linked_lower(in)) << byte;
  }
}

}  // namespace
}  // namespace tw::platform
