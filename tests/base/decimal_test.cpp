// Whole-text decimal numbers: what each sign rule takes, and the edges of
// 64 bits.
#include "base/decimal.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tw {
namespace {

constexpr auto kRefuse = LeadingPlus::refuse;
constexpr auto kAccept = LeadingPlus::accept;

// One input text and the expected result of each of the four parsers; nullopt means the text is
// refused.
struct Case {
  std::string text;
  std::optional<int64_t> signed_refusing;
  std::optional<int64_t> signed_accepting;
  std::optional<uint64_t> unsigned_refusing;
  std::optional<uint64_t> unsigned_accepting;
};

TEST(DecimalTest, WholeTextsOnly) {
  // Empty optionals, shortened to ni and nu, mark a refusal in the rows below.
  const std::optional<int64_t> ni;
  const std::optional<uint64_t> nu;
  // Rows cover leading zeros, a plus taken only under kAccept, a minus refused by the unsigned
  // parsers, stray text, and one past each 64-bit limit.
  const Case cases[] = {
      {"0", 0, 0, 0u, 0u},
      {"0042", 42, 42, 42u, 42u},
      {"+7", ni, 7, nu, 7u},
      {"-7", -7, -7, nu, nu},
      {"+-7", ni, ni, nu, nu},
      {"++7", ni, ni, nu, nu},
      {"", ni, ni, nu, nu},
      {"+", ni, ni, nu, nu},
      {"-", ni, ni, nu, nu},
      {" 7", ni, ni, nu, nu},
      {"7 ", ni, ni, nu, nu},
      {"7x", ni, ni, nu, nu},
      {"0x10", ni, ni, nu, nu},
      {"1e3", ni, ni, nu, nu},
      {"9223372036854775807", INT64_MAX, INT64_MAX, 9223372036854775807u, 9223372036854775807u},
      {"9223372036854775808", ni, ni, 9223372036854775808u, 9223372036854775808u},
      {"-9223372036854775808", INT64_MIN, INT64_MIN, nu, nu},
      {"-9223372036854775809", ni, ni, nu, nu},
      {"18446744073709551615", ni, ni, UINT64_MAX, UINT64_MAX},
      {"+18446744073709551615", ni, ni, nu, UINT64_MAX},
      {"18446744073709551616", ni, ni, nu, nu},
  };
  for (const Case& c : cases) {
    // The trace names the failing text in each failure message.
    SCOPED_TRACE("\"" + c.text + "\"");
    // Each text goes through all four pairs of parser and sign rule, compared against its row.
    EXPECT_EQ(parse_int64(c.text, kRefuse), c.signed_refusing);
    EXPECT_EQ(parse_int64(c.text, kAccept), c.signed_accepting);
    EXPECT_EQ(parse_uint64(c.text, kRefuse), c.unsigned_refusing);
    EXPECT_EQ(parse_uint64(c.text, kAccept), c.unsigned_accepting);
  }
}

}  // namespace
}  // namespace tw
