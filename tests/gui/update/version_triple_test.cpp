/*
 * Checks parse_version on three points: it skips leading v's and surrounding blanks, Unicode
 * spaces included; it refuses anything but exactly three decimal numbers; and it compares triples
 * number by number.
 */
#include "app/update/version_triple.h"

#include <gtest/gtest.h>

namespace tw::gui::update {
namespace {

TEST(ParseVersion, ReadsThreeNumbersAfterBlanksAndLowercaseVs) {
  const VersionTriple v210{2, 1, 0};
  for (const char* text :
       {"2.1.0", " 2.1.0\t", "v2.1.0", "vvv2.1.0", "+2.1.0", "02.01.00", "\u30002.1.0\u2003"}) {
    EXPECT_EQ(parse_version(text), v210) << text;
  }
  // The largest uint64 value parses; one more, listed among the refused texts, overflows.
  EXPECT_EQ(parse_version("18446744073709551615.0.7"),
            (VersionTriple{18446744073709551615u, 0, 7}));
}

TEST(ParseVersion, RefusesEverythingElse) {
  for (const char* text :
       {"2.1", "2.1.0.1", "2.1.0.", "2.1.0-beta", "V2.1.0", "", "2..0", "2.1.+", "2.-1.0", "2. 1.0",
        "2.1.x", "v 2.1.0", "18446744073709551616.0.0", "2.1.0 0"}) {
    EXPECT_EQ(parse_version(text), std::nullopt) << text;
  }
}

TEST(ParseVersion, ComparesEachNumberAsANumber) {
  // 10 ranking above 9 shows the comparison is numeric, not textual.
  EXPECT_GT(*parse_version("2.10.0"), *parse_version("2.9.0"));
  EXPECT_GT(*parse_version("3.0.0"), *parse_version("2.99.99"));
  EXPECT_EQ(*parse_version("2.1.0"), *parse_version("v02.1.00"));
}

}  // namespace
}  // namespace tw::gui::update
