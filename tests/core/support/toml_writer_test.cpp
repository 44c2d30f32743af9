// The pretty TOML writer: canonical layout, quoting, and values that read
// back unchanged.
#include "core/support/toml_writer.h"

#include <gtest/gtest.h>

#include <string>

namespace tw {
namespace {

// A parse failure fails the test but still returns an empty table, so the caller can carry on.
toml::table parse(std::string_view text) {
  toml::parse_result parsed = toml::parse(text);
  EXPECT_TRUE(parsed) << parsed.error().description();
  return parsed ? std::move(parsed).table() : toml::table{};
}

// render_toml returns an error or the text; on error an empty string is returned after the test is
// failed.
std::string render(std::string_view text) {
  auto out = render_toml(parse(text));
  EXPECT_TRUE(out) << out.error().render();
  return out ? *out : std::string();
}

// A table with no plain keys and only subtables gets no header of its own. An array with two or
// more items is written one item per line, with a trailing comma. Inline tables come out as
// sections and arrays of tables as [[...]] blocks, and a subtable such as [p.q] stays with the
// element it belongs to.
TEST(TomlWriter, LayoutOfTablesAndArrays) {
  struct Case {
    const char* input;
    const char* expected;
  };
  const Case cases[] = {
      {"", ""},
      // Keys in byte order, plain keys before sections, upper case first.
      {"z = 1\nB = 2\na = \"x\"\n[t]\nk = true\n", "B = 2\na = \"x\"\nz = 1\n\n[t]\nk = true\n"},
      // A table holding only sections is implied by their headers.
      {"[s.u]\nk = 1\n[s.t]\nk = 2\n[b]\nx = 0\n", "[b]\nx = 0\n\n[s.t]\nk = 2\n\n[s.u]\nk = 1\n"},
      {"[empty]\n", "[empty]\n"},
      {"a = []\nb = [1]\nc = [1, 2]\n", "a = []\nb = [1]\nc = [\n    1,\n    2,\n]\n"},
      // Nested arrays and tables inside mixed arrays stay on one line.
      {"m = [[1, 2], {y = 2, x = 'a'}, {}]\n",
       "m = [\n    [1, 2],\n    { x = \"a\", y = 2 },\n    {},\n]\n"},
      // Inline tables become sections; arrays of tables become [[...]].
      {"t = { b = 1, a = 2 }\np = [{ n = 1 }, { n = 2 }]\n",
       "[[p]]\nn = 1\n\n[[p]]\nn = 2\n\n[t]\na = 2\nb = 1\n"},
      {"[[p]]\nn = 1\n[p.q]\nx = 1\n[[p]]\nn = 2\n",
       "[[p]]\nn = 1\n\n[p.q]\nx = 1\n\n[[p]]\nn = 2\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(render(c.input), c.expected) << c.input;
  }
}

// Keys made only of letters, digits, _ and - stay bare; others, including the empty key and "x.y",
// are quoted. Sorting is by bytes: ä starts with 0xC3, so it comes after every ASCII key. A
// literal string is rewritten as a basic string with its backslashes doubled.
TEST(TomlWriter, QuotesKeysAndEscapesTexts) {
  EXPECT_EQ(render("\"a b\" = 1\n\"ä\" = 2\n\"\" = 3\n\"x.y\" = 4\nok_key-1 = 5\n"),
            "\"\" = 3\n\"a b\" = 1\nok_key-1 = 5\n\"x.y\" = 4\n\"ä\" = 2\n");
  EXPECT_EQ(render("[\"my table\".sub]\nk = 1\n"), "[\"my table\".sub]\nk = 1\n");
  EXPECT_EQ(render("s = \"q\\\" b\\\\ t\\t n\\n r\\r f\\f b\\b c\\u0001 d\\u007F ü $\"\n"),
            "s = \"q\\\" b\\\\ t\\t n\\n r\\r f\\f b\\b c\\u0001 d\\u007F ü $\"\n");
  EXPECT_EQ(render("s = 'C:\\dir\\'\n"), "s = \"C:\\\\dir\\\\\"\n");
}

// Hex becomes decimal, a float always shows a fraction or exponent, and the +00:00 offset is
// written as Z.
TEST(TomlWriter, Scalars) {
  struct Case {
    const char* input;
    const char* expected;
  };
  const Case cases[] = {
      {"v = -42", "v = -42\n"},
      {"v = 0xFF", "v = 255\n"},
      {"v = 9223372036854775807", "v = 9223372036854775807\n"},
      {"v = 1.0", "v = 1.0\n"},
      {"v = 0.1", "v = 0.1\n"},
      {"v = -0.0", "v = -0.0\n"},
      {"v = 1e20", "v = 1e+20\n"},
      {"v = -inf", "v = -inf\n"},
      {"v = nan", "v = nan\n"},
      {"v = false", "v = false\n"},
      {"v = 1979-05-27", "v = 1979-05-27\n"},
      {"v = 07:32:00.5", "v = 07:32:00.5\n"},
      {"v = 1979-05-27T07:32:00", "v = 1979-05-27T07:32:00\n"},
      {"v = 1979-05-27 07:32:00+00:00", "v = 1979-05-27T07:32:00Z\n"},
      {"v = 1979-05-27T00:32:00.999999-07:30", "v = 1979-05-27T00:32:00.999999-07:30\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(render(c.input), c.expected) << c.input;
  }
}

// Rendering, reading back and rendering again must reach a fixed point: an equal table and
// identical text.
TEST(TomlWriter, OutputReadsBackAsTheSameDocument) {
  const toml::table doc = parse(R"(
title = "t\u00e9st \"q\""
ints = [1, -2, 0o17]
mixed = [1, "a", [true, 1.5], { k = 1979-05-27 }]
[a.b.c]
when = 1979-05-27T07:32:00-08:00
[[a.list]]
x = 1
[[a.list]]
y = { z = [] }
["quoted key"]
"tab\tkey" = 'x'
)");
  auto once = render_toml(doc);
  ASSERT_TRUE(once) << once.error().render();
  const toml::table back = parse(*once);
  EXPECT_EQ(back, doc);
  auto twice = render_toml(back);
  ASSERT_TRUE(twice);
  EXPECT_EQ(*twice, *once);
}

// Invalid UTF-8 is refused with an error, whether it is in a value or in a key.
TEST(TomlWriter, RefusesTextThatIsNotUtf8) {
  toml::table value_doc;
  value_doc.insert("k", std::string("a\xFF"));
  EXPECT_FALSE(render_toml(value_doc));
  toml::table key_doc;
  key_doc.insert("\xC3(", 1);
  EXPECT_FALSE(render_toml(key_doc));
}

}  // namespace
}  // namespace tw
