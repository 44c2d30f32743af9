/*
 * Tests the strict JSON reader, the file loader, the pretty writer and the integer readers.
 * parse_json_strict must accept exactly one value with optional surrounding whitespace. It refuses
 * byte-order marks, trailing bytes including NUL, duplicate names within one object, bad UTF-8,
 * lone surrogates and non-standard syntax. load_json_file tells an absent file apart from one that
 * cannot be read or parsed. to_pretty_json writes two-space indented text in insertion order.
 */
#include "core/support/json_file.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace tw {
namespace {

using namespace std::string_literals;

// The name serves both as the test-name suffix and as the printed form of the case.
struct ParseCase {
  const char* name;
  std::string text;
  bool ok;
};

// Lets gtest print a case by its name instead of its bytes.
std::ostream& operator<<(std::ostream& os, const ParseCase& c) {
  return os << c.name;
}

class StrictParseTest : public testing::TestWithParam<ParseCase> {};

TEST_P(StrictParseTest, AcceptsExactlyOneValue) {
  const ParseCase& c = GetParam();
  auto r = parse_json_strict(c.text);
  // On a mismatch, prints the parsed value or the refusal, whichever came back.
  EXPECT_EQ(r.ok(), c.ok) << (r ? r->dump() : r.error().render());
  if (!r) {
    // Every refusal must carry a non-empty message.
    EXPECT_FALSE(r.error().message().empty());
  }
}

// Duplicates are judged per object: equal names in nested or sibling objects pass, and a name
// reused after a nested object closes fails only if the same object already had it. The NUL rows
// use the s suffix so that the std::string keeps the bytes past the NUL.
INSTANTIATE_TEST_SUITE_P(
    Json, StrictParseTest,
    testing::Values(ParseCase{"empty_array", "[]", true},
                    ParseCase{"whitespace_around", " \r\n\t[1, \"a\"]\n\n ", true},
                    ParseCase{"same_name_in_nested_objects", R"({"a":{"a":1}})", true},
                    ParseCase{"same_name_in_sibling_objects", R"([{"a":1},{"a":2}])", true},
                    ParseCase{"same_name_after_nested_closes", R"({"o":{"b":1},"b":2})", true},
                    ParseCase{"escaped_non_ascii", R"(["\u00e9\ud83d\ude00"])", true},
                    ParseCase{"zero_bytes", "", false}, ParseCase{"only_whitespace", " \n ", false},
                    ParseCase{"byte_order_mark", "\xEF\xBB\xBF[]", false},
                    ParseCase{"text_after_value", "[] x", false},
                    ParseCase{"second_value", "[][]", false},
                    ParseCase{"nul_then_garbage", "[\"a\"]\0garbage"s, false},
                    ParseCase{"lone_nul_after_value", "[]\0"s, false},
                    ParseCase{"duplicate_member", R"({"a":1,"a":2})", false},
                    ParseCase{"duplicate_member_nested", R"([{"path":"x","path":"y"}])", false},
                    ParseCase{"duplicate_after_nested_object", R"({"b":{"c":1},"b":2})", false},
                    ParseCase{"invalid_utf8_in_string", "[\"\xff\"]", false},
                    ParseCase{"lone_surrogate", R"(["\ud800"])", false},
                    ParseCase{"trailing_comma", "[1,]", false},
                    ParseCase{"comment", "// c\n[]", false},
                    ParseCase{"single_quotes", "{'a':1}", false},
                    ParseCase{"raw_control_char_in_string", "[\"a\x01\"]", false}),
    [](const testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

TEST(JsonFile, RefusalsNameTheirReason) {
  auto bom = parse_json_strict("\xEF\xBB\xBF{}");
  ASSERT_FALSE(bom);
  EXPECT_TRUE(bom.error().mentions("byte-order mark"));
  auto dup = parse_json_strict(R"({"size":1,"size":2})");
  ASSERT_FALSE(dup);
  // The field name appears in backticks.
  EXPECT_EQ(dup.error().render(), "duplicate field `size`");
}

TEST(JsonFile, ReadsEveryMemberOfALargeObject) {
  // 5000 members, k0 to k4999, check that every member of a large object is kept.
  std::string text = "{";
  for (int i = 0; i < 5000; ++i)
    text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
  text += "}";
  auto r = parse_json_strict(text);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 5000u);
  EXPECT_EQ(r->at("k4999"), 4999);
}

TEST(JsonFile, MissingFileLoadsAsNothingAndUnreadableFails) {
  test::TempDir dir;
  // An absent file is a success holding an empty optional, not an error.
  auto missing = load_json_file(dir / "none.json", "broken");
  ASSERT_TRUE(missing) << missing.error().render();
  EXPECT_FALSE(missing->has_value());

  // A loop of links cannot be opened: a read error naming the file, not an
  // absent file. A folder opens but holds no JSON: a damaged file.
  std::filesystem::create_symlink("loop.json", dir / "loop.json");
  // loop.json points at itself, so opening it fails with a read error naming the file.
  auto unreadable = load_json_file(dir / "loop.json", "broken");
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().message(), "读 loop.json 失败:" + (dir / "loop.json").string());
  std::filesystem::create_directory(dir / "folder.json");
  auto folder = load_json_file(dir / "folder.json", "broken");
  ASSERT_FALSE(folder);
  // A folder opens but cannot be read as text; the label is combined with the system's error text.
  EXPECT_EQ(folder.error().render(), "broken: Is a directory");

  test::write_text(dir / "bad.json", "[");
  auto bad = load_json_file(dir / "bad.json", "broken");
  ASSERT_FALSE(bad);
  // Text that does not parse fails with only the label as its message.
  EXPECT_EQ(bad.error().message(), "broken");

  test::write_text(dir / "ok.json", "[\"x\"]\n");
  auto ok = load_json_file(dir / "ok.json", "broken");
  ASSERT_TRUE(ok);
  ASSERT_TRUE(ok->has_value());
  EXPECT_EQ(**ok, json::array({"x"}));
}

struct PrettyCase {
  const char* name;
  ordered_json value;
  std::string text;
};

std::ostream& operator<<(std::ostream& os, const PrettyCase& c) {
  return os << c.name;
}

class PrettyTest : public testing::TestWithParam<PrettyCase> {};

TEST_P(PrettyTest, WritesTwoSpaceFormWithoutFinalNewline) {
  auto r = to_pretty_json(GetParam().value);
  ASSERT_TRUE(r) << r.error().render();
  EXPECT_EQ(*r, GetParam().text);
}

// Keys are inserted as z, a, e, t, out of alphabetical order, so the output proves insertion
// order. An empty object and array inside are written as {} and [].
ordered_json nested() {
  ordered_json o = ordered_json::object();
  o["z"] = ordered_json::array({1, ordered_json::object({{"b", nullptr}})});
  o["a"] = ordered_json::object();
  o["e"] = ordered_json::array();
  o["t"] = true;
  return o;
}

INSTANTIATE_TEST_SUITE_P(
    Json, PrettyTest,
    testing::Values(
        PrettyCase{"empty_array", ordered_json::array(), "[]"},
        PrettyCase{"empty_object", ordered_json::object(), "{}"},
        PrettyCase{"one_entry", ordered_json::array({"/a"}), "[\n  \"/a\"\n]"},
        PrettyCase{"nested_in_insertion_order", nested(),
                   "{\n  \"z\": [\n    1,\n    {\n      \"b\": null\n    }\n  ],\n  \"a\": {},\n"
                   "  \"e\": [],\n  \"t\": true\n}"},
        PrettyCase{"non_ascii_as_utf8", ordered_json::array({"笔记/é"}), "[\n  \"笔记/é\"\n]"},
        PrettyCase{"escapes", ordered_json::array({"q\"b\\s/n\nt\tc\x01"}),
                   "[\n  \"q\\\"b\\\\s/n\\nt\\tc\\u0001\"\n]"},
        PrettyCase{"big_numbers", ordered_json::array({UINT64_MAX, INT64_MIN}),
                   "[\n  18446744073709551615,\n  -9223372036854775808\n]"}),
    [](const testing::TestParamInfo<PrettyCase>& info) { return std::string(info.param.name); });

TEST(JsonFile, PrettyRefusesTextThatIsNotUtf8) {
  // A lone 0xff byte is not UTF-8, so writing fails rather than producing bad text.
  auto r = to_pretty_json(ordered_json::array({"a\xff"}));
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().message().empty());
}

struct IntegerCase {
  const char* text;
  std::optional<uint64_t> u64;
  std::optional<uint32_t> u32;
  std::optional<int64_t> i64;
};

TEST(JsonFile, IntegerKinds) {
  // Each reader accepts only JSON integers that fit its type. 4294967296 exceeds u32,
  // 9223372036854775808 exceeds i64, and 18446744073709551616 exceeds u64. Negatives fit only i64.
  // 1.0, exponents, strings, booleans and null are never integers.
  const IntegerCase cases[] = {
      {"0", 0, 0, 0},
      {"7", 7, 7, 7},
      {"4294967295", 4294967295u, 4294967295u, 4294967295},
      {"4294967296", 4294967296u, std::nullopt, 4294967296},
      {"9223372036854775807", 9223372036854775807u, std::nullopt, INT64_MAX},
      {"9223372036854775808", 9223372036854775808u, std::nullopt, std::nullopt},
      {"18446744073709551615", UINT64_MAX, std::nullopt, std::nullopt},
      {"18446744073709551616", std::nullopt, std::nullopt, std::nullopt},
      {"-1", std::nullopt, std::nullopt, -1},
      {"-9223372036854775808", std::nullopt, std::nullopt, INT64_MIN},
      {"1.0", std::nullopt, std::nullopt, std::nullopt},
      {"1.5", std::nullopt, std::nullopt, std::nullopt},
      {"1e2", std::nullopt, std::nullopt, std::nullopt},
      {"\"5\"", std::nullopt, std::nullopt, std::nullopt},
      {"true", std::nullopt, std::nullopt, std::nullopt},
      {"null", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const IntegerCase& c : cases) {
    SCOPED_TRACE(c.text);
    auto v = parse_json_strict(c.text);
    ASSERT_TRUE(v) << v.error().render();
    EXPECT_EQ(json_u64(*v), c.u64);
    EXPECT_EQ(json_u32(*v), c.u32);
    EXPECT_EQ(json_i64(*v), c.i64);
  }
}

}  // namespace
}  // namespace tw
