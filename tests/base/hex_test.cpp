// Hex text: bytes written as lowercase pairs, and read back in either case.
#include "base/hex.h"

#include <gtest/gtest.h>

#include <string>

namespace tw {
namespace {

TEST(HexTest, EncodesEveryByteAsALowercasePair) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const std::string hex = encode_hex(all);
  ASSERT_EQ(hex.size(), 512u);
  EXPECT_EQ(hex.substr(0, 8), "00010203");
  EXPECT_EQ(hex.substr(0x9e * 2, 8), "9e9fa0a1");
  EXPECT_EQ(hex.substr(496), "f8f9fafbfcfdfeff");
  EXPECT_EQ(decode_hex(hex), all);
  EXPECT_EQ(encode_hex(""), "");
}

TEST(HexTest, DecodesPairsOfEitherCaseOnly) {
  EXPECT_EQ(decode_hex("4A6b"), std::string("Jk"));
  EXPECT_EQ(decode_hex(""), std::string());
  EXPECT_EQ(decode_hex("abc"), std::nullopt);
  EXPECT_EQ(decode_hex("0g"), std::nullopt);
  EXPECT_EQ(decode_hex("-1"), std::nullopt);
}

}  // namespace
}  // namespace tw
