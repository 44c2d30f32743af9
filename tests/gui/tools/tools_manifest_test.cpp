// Reading the tools manifest strictly, and the menu the page receives.
#include "app/tools/tools_manifest.h"

#include <gtest/gtest.h>

#include "app/tools/builtin_manifest.h"

namespace tw::gui::tools {
namespace {

// An entry nested `depth` levels deep (the outermost on level 1).
std::string nested(int depth) {
  // Builds the leaf and then wraps it depth − 1 times, from the inside out. For depth 3, level 2
  // wraps the leaf as g2, level 1 wraps that as g1, and the result is menu[g1[g2[leaf]]].
  std::string text = R"({"name":"leaf","url":"https://l/"})";
  for (int level = depth - 1; level >= 1; --level) {
    text = R"({"name":"g)" + std::to_string(level) + R"(","children":[)" + text + "]}";
  }
  return R"({"v":2,"menu":[)" + text + "]}";
}

// Unknown keys such as "extra" and "icon" are ignored. Missing strings become empty, and a missing
// or empty children list becomes empty. Eight levels of nesting are accepted, and top-level key
// order does not matter.
TEST(ParseManifest, FillsWhatEntriesLeaveOut) {
  auto menu = parse_manifest(R"({"v":2,"extra":{"a":[1]},"menu":[{"name":"a","url":"https://a/",
    "icon":"x"},{"name":"g","children":[{"name":"b","name_en":"B","tagline":"t","tagline_en":"T",
    "slug":"b","url":"https://b/","children":[]}]}]})");
  ASSERT_TRUE(menu) << menu.error().render();
  ASSERT_EQ(menu->size(), 2u);
  EXPECT_EQ((*menu)[0], (MenuNode{"a", "", "", "", "", "https://a/", {}}));
  EXPECT_EQ((*menu)[1].children.at(0), (MenuNode{"b", "B", "t", "T", "b", "https://b/", {}}));
  EXPECT_TRUE(parse_manifest(nested(8)));
  EXPECT_TRUE(parse_manifest(R"({"menu":[],"v":2})"));
}

// `v` must be exactly the integer 2, and `menu` is required and must be an array. Every entry
// needs a name, and optional fields, when present, must have the right type; null is refused. The
// parse also refuses duplicate keys, trailing data, a top-level array, a leading byte-order mark
// and a ninth level.
TEST(ParseManifest, RefusesManifestsThatAreNotExactlyRight) {
  const std::string cases[] = {
      R"({"v":3,"menu":[]})",
      R"({"v":"2","menu":[]})",
      R"({"v":2.0,"menu":[]})",
      R"({"v":-2,"menu":[]})",
      R"({"menu":[]})",
      R"({"v":2})",
      R"({"v":2,"menu":null})",
      R"({"v":2,"menu":[{"url":"https://a/"}]})",
      R"({"v":2,"menu":[{"name":"a","name_en":null}]})",
      R"({"v":2,"menu":[{"name":"a","url":5}]})",
      R"({"v":2,"menu":[{"name":"a","children":null}]})",
      R"({"v":2,"menu":[{"name":"a","name":"b"}]})",
      R"({"v":2,"v":2,"menu":[]})",
      R"({"v":2,"menu":["a"]})",
      R"({"v":2,"menu":[]} [])",
      R"([2,[]])",
      "\xEF\xBB\xBF{\"v\":2,\"menu\":[]}",
      nested(9),
  };
  for (const std::string& text : cases) {
    EXPECT_FALSE(parse_manifest(text)) << text;
  }
}

// Nodes with the own slug are removed at every level, including a group that still holds other
// children. Slugs are compared case-sensitively, so "Tarnwick" stays. A group left with no
// children and no url is dropped, while one with a url stays with an empty list. A leaf with
// neither url nor children is dropped too.
TEST(WithoutEntry, RemovesTheOwnEntryAndEntriesLeftWithNothing) {
  const MenuNode own{"tarnwick", "", "", "", "tarnwick", "https://own/", {}};
  const MenuNode other{"x", "", "", "", "x", "https://x/", {}};
  const MenuNode upper{"T", "", "", "", "Tarnwick", "https://t/", {}};
  const MenuNode no_url{"n", "", "", "", "n", "", {}};
  std::vector<MenuNode> menu = {
      own,
      MenuNode{"group", "", "", "", "g", "", {own, other}},
      MenuNode{"emptied", "", "", "", "e", "", {own}},
      MenuNode{"linked", "", "", "", "l", "https://l/", {own}},
      upper,
      no_url,
      MenuNode{"own group", "", "", "", "tarnwick", "", {other}},
  };
  const std::vector<MenuNode> kept = without_entry(menu, kOwnSlug);
  EXPECT_EQ(kept,
            (std::vector<MenuNode>{MenuNode{"group", "", "", "", "g", "", {other}},
                                   MenuNode{"linked", "", "", "", "l", "https://l/", {}}, upper}));
  // An empty slug removes nothing by slug.
  EXPECT_EQ(without_entry({MenuNode{"a", "", "", "", "", "https://a/", {}}}, "").size(), 1u);
}

// Every key is written even when empty, children is always an array, and the keys appear in this
// order at every level.
TEST(MenuJson, WritesAllSevenKeysInOrder) {
  const MenuNode node{
      "a", "A", "t", "T", "s", "https://a/", {MenuNode{"c", "", "", "", "", "u", {}}}};
  EXPECT_EQ(menu_json({node}).dump(),
            R"([{"name":"a","name_en":"A","tagline":"t","tagline_en":"T","slug":"s",)"
            R"("url":"https://a/","children":[{"name":"c","name_en":"","tagline":"",)"
            R"("tagline_en":"","slug":"","url":"u","children":[]}]}])");
}

// The built-in manifest must parse, hold three entries and end with the own entry, which
// without_entry would then strip.
TEST(BuiltinManifest, IsPrettyVersionTwoWithThreeEntries) {
  const std::string text(builtin_manifest());
  auto menu = parse_manifest(text);
  ASSERT_TRUE(menu);
  ASSERT_EQ(menu->size(), 3u);
  EXPECT_EQ(menu->back().slug, "tarnwick");
  // The two-space form with its final line break, keys in the written order.
  auto value = nlohmann::ordered_json::parse(text);
  // The file must be byte-for-byte the two-space ordered dump plus a final newline. Because
  // ordered_json keeps the written key order, the check below sees "slug" first even though
  // menu_json writes "name" first.
  EXPECT_EQ(value.dump(2) + "\n", text);
  EXPECT_EQ(value["menu"][0].begin().key(), "slug");
}

}  // namespace
}  // namespace tw::gui::tools
