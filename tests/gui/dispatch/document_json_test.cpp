// A document's reply text is exactly the JSON writer's string of the decoded
// text, whatever bytes it holds and wherever they stand.
#include "app/dispatch/document_json.h"

#include <gtest/gtest.h>

#include <random>

#include "base/utf8.h"
#include "core/support/json_file.h"
#include "support/test_support.h"

namespace tw::gui {
namespace {

using test::escaped;

// What the general writer makes of the bytes decoded with replacement.
std::string writer_form(const std::string& bytes) {
  return ordered_json(lossy_utf8(bytes)).dump();
}

TEST(DocumentJson, EscapesAndReplacesAsTheJsonWriterDoes) {
  const std::string cases[] = {
      "",
      "plain text of more than eight bytes",
      std::string("\0", 1),
      std::string(9, '\0'),
      "\x01\x1f\x7f \"\\/\b\f\n\r\t",
      "中文 \u2028\u2029 \U0001F600 \xEF\xBB\xBF",
      "a\xff"
      "b",
      "\xe4\xb8",                                       // cut short at the end
      "\xe4\xb8x\xed\xa0\x80\xc0\xaf\xf4\x90\x80\x80",  // cut, surrogate, overlong, too high
      "\xef\xbf\xbd real replacement",
  };
  for (const std::string& c : cases) {
    EXPECT_EQ(document_json(c), writer_form(c)) << escaped(c);
  }
}

TEST(DocumentJson, AnyByteAtAnyPlaceOfAWord) {
  // Every byte value at every offset around the eight-byte steps.
  for (int byte = 0; byte < 256; ++byte) {
    for (size_t at = 0; at < 17; ++at) {
      std::string s(20, 'x');
      s[at] = static_cast<char>(byte);
      ASSERT_EQ(document_json(s), writer_form(s)) << byte << " at " << at;
    }
  }
  // Random documents of the bytes that matter most.
  std::mt19937 rng(23);
  const std::string alphabet("\0\x01\x1f \"\\aZ\x7f\x80\xbf\xc2\xe4\xb8\xad\xed\xf0\xf4\xff", 20);
  for (int n = 0; n < 2000; ++n) {
    std::string s(rng() % 64, ' ');
    for (char& ch : s) ch = alphabet[rng() % alphabet.size()];
    ASSERT_EQ(document_json(s), writer_form(s)) << escaped(s);
  }
}

TEST(DocumentJson, IsSizedExactly) {
  const std::string nul(1 << 20, '\0');
  const std::string text = document_json(nul);
  EXPECT_EQ(text.size(), 6u * nul.size() + 2);
  EXPECT_EQ(text.capacity(), text.size());
  EXPECT_EQ(text.substr(0, 13), "\"\\u0000\\u0000");
}

}  // namespace
}  // namespace tw::gui
