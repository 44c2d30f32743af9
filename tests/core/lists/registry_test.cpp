/*
 * Checks how the vault's registry.json is loaded and saved. An entry takes one of two forms: a
 * plain path written as a bare JSON string, or a full object with path, deleted, missing and
 * last_seen. save_registry writes each form in its own shape, indented by two spaces, with no
 * final newline. load_registry is the strict reader, whose error chain names the damage;
 * read_registry_fast is checked to give either the same entries or nullopt, never a different
 * answer. The fixture's load_text writes raw text so any malformed input can reach the readers,
 * and saves take a lock held on the vault root.
 */
#include "core/lists/registry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/lists/registry_fast_reader.h"
#include "support/test_support.h"

namespace tw {
namespace {

using namespace std::string_literals;

// The top message of every load failure; render() joins the cause after it with ": ".
constexpr const char* kBroken = "registry.json 损坏";
// The exact cause expected when an element matches neither entry form.
constexpr const char* kNoVariant = "data did not match any variant of untagged enum RegEntry";

class RegistryTest : public testing::Test {
 protected:
  test::TempDir dir;
  VaultPaths paths = vault_paths(dir.path());

  // Writes the given text as registry.json and loads it through the strict reader.
  Result<std::vector<RegEntry>> load_text(const std::string& text) {
    test::write_text(paths.registry, text);
    return load_registry(paths);
  }
};

// Builds a full-form entry with every member set. RegEntry::full alone gives deleted false,
// missing 0 and no last_seen, as the save of "/home/u/c.md" below shows.
RegEntry full(std::string path, bool deleted, uint32_t missing, std::optional<int64_t> seen) {
  RegEntry e = RegEntry::full(std::move(path));
  e.deleted = deleted;
  e.missing = missing;
  e.last_seen = seen;
  return e;
}

// A missing file loads as an empty list and is not created by loading. Saving an empty list writes
// exactly "[]", without a newline.
TEST_F(RegistryTest, MissingFileLoadsEmptyAndEmptyListIsBrackets) {
  auto r = load_registry(paths);
  ASSERT_TRUE(r) << r.error().render();
  EXPECT_TRUE(r->empty());
  EXPECT_FALSE(std::filesystem::exists(paths.registry));

  ASSERT_TRUE(save_registry(paths, {}, test::held_lock(paths.root)));
  EXPECT_EQ(test::read_text(paths.registry), "[]");
}

// A folder in the list's place reads as a damaged list, as any read error
// does.
TEST_F(RegistryTest, AFolderInItsPlaceIsADamagedList) {
  std::filesystem::create_directory(paths.registry);
  auto r = load_registry(paths);
  ASSERT_FALSE(r);
  // The cause is the OS error text for reading a folder.
  EXPECT_EQ(r.error().render(), "registry.json 损坏: Is a directory");
}

// Plain entries come out as bare strings and full ones as objects with all four members in a fixed
// order. Non-ASCII is written as is, while backslashes are escaped; loading gives back equal
// entries.
TEST_F(RegistryTest, EachFormIsWrittenInItsOwnShape) {
  const std::vector<RegEntry> entries = {
      RegEntry::plain("/home/u/a.md"),
      full("/home/u/笔记.md", true, 3, -5),
      RegEntry::full("/home/u/c.md"),
      RegEntry::plain("C:\\Users\\u\\d.md"),
  };
  ASSERT_TRUE(save_registry(paths, entries, test::held_lock(paths.root)));
  EXPECT_EQ(test::read_text(paths.registry),
            "[\n"
            "  \"/home/u/a.md\",\n"
            "  {\n"
            "    \"path\": \"/home/u/笔记.md\",\n"
            "    \"deleted\": true,\n"
            "    \"missing\": 3,\n"
            "    \"last_seen\": -5\n"
            "  },\n"
            "  {\n"
            "    \"path\": \"/home/u/c.md\",\n"
            "    \"deleted\": false,\n"
            "    \"missing\": 0,\n"
            "    \"last_seen\": null\n"
            "  },\n"
            "  \"C:\\\\Users\\\\u\\\\d.md\"\n"
            "]");
  auto back = load_registry(paths);
  ASSERT_TRUE(back) << back.error().render();
  EXPECT_EQ(*back, entries);
}

// Even a single entry is not written inline: the opening bracket, the entry and the closing
// bracket each take a line.
TEST_F(RegistryTest, OneEntryTakesThreeLines) {
  ASSERT_TRUE(save_registry(paths, {RegEntry::plain("/a")}, test::held_lock(paths.root)));
  EXPECT_EQ(test::read_text(paths.registry), "[\n  \"/a\"\n]");
}

// Text laid out exactly as save_registry writes it comes back byte for byte, including missing at
// the uint32 maximum and last_seen at the int64 maximum, so both limits are stored without loss.
TEST_F(RegistryTest, BothFormsSurviveLoadAndSaveUnchanged) {
  const std::string text =
      "[\n  \"/p\",\n  {\n    \"path\": \"/f\",\n    \"deleted\": false,\n    \"missing\": "
      "4294967295,\n    \"last_seen\": 9223372036854775807\n  }\n]";
  auto r = load_text(text);
  ASSERT_TRUE(r) << r.error().render();
  ASSERT_EQ(r->size(), 2u);
  EXPECT_EQ((*r)[0].form, RegEntry::Form::plain);
  EXPECT_EQ((*r)[1], full("/f", false, 4294967295u, INT64_MAX));
  ASSERT_TRUE(save_registry(paths, *r, test::held_lock(paths.root)));
  EXPECT_EQ(test::read_text(paths.registry), text);
}

// An object holding only path is still the full form, so saving writes the defaulted members and
// the file grows to the full shape.
TEST_F(RegistryTest, FullWithOnlyPathGetsDefaultsAndAllMembersBack) {
  auto r = load_text(R"([{"path":"/only"}])");
  ASSERT_TRUE(r) << r.error().render();
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ((*r)[0], full("/only", false, 0, std::nullopt));
  ASSERT_TRUE(save_registry(paths, *r, test::held_lock(paths.root)));
  EXPECT_EQ(test::read_text(paths.registry),
            "[\n  {\n    \"path\": \"/only\",\n    \"deleted\": false,\n    \"missing\": 0,\n"
            "    \"last_seen\": null\n  }\n]");
}

// Unknown members are skipped, nested values included, and members may come in any order. Saving
// writes only the four known members, in fixed order.
TEST_F(RegistryTest, UnknownMembersAreReadPastAndDropped) {
  auto r = load_text(
      R"([{"extra":[1,{"x":null}],"last_seen":null,"missing":2,"path":"/m","deleted":true}])");
  ASSERT_TRUE(r) << r.error().render();
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ((*r)[0], full("/m", true, 2, std::nullopt));
  ASSERT_TRUE(save_registry(paths, *r, test::held_lock(paths.root)));
  EXPECT_EQ(test::read_text(paths.registry),
            "[\n  {\n    \"path\": \"/m\",\n    \"deleted\": true,\n    \"missing\": 2,\n"
            "    \"last_seen\": null\n  }\n]");
}

// last_seen accepts the whole int64 range, the minimum included, and zero stays a value rather
// than null.
TEST_F(RegistryTest, NegativeLastSeenAndExtremesRead) {
  auto r =
      load_text(R"([{"path":"/a","last_seen":-9223372036854775808},{"path":"/b","last_seen":0}])");
  ASSERT_TRUE(r) << r.error().render();
  ASSERT_EQ(r->size(), 2u);
  EXPECT_EQ((*r)[0].last_seen, INT64_MIN);
  EXPECT_EQ((*r)[1].last_seen, 0);
}

// An element that is neither a string nor a well-typed object.
class RegistryEntryRefusedTest : public RegistryTest,
                                 public testing::WithParamInterface<std::string> {};

// Each parameter follows a valid element, so the failure must come from that element and not from
// the array. The inputs include out-of-range numbers (missing -1 or 4294967296, last_seen one past
// the int64 maximum), floats even when whole, wrong kinds, null where a value is needed, path
// spelt in other case, and -0 for missing. The last input checks that a path of the wrong kind is
// still caught after nine unknown members.
TEST_P(RegistryEntryRefusedTest, FailsWithNoVariantCause) {
  auto r = load_text("[\"/fine\", " + GetParam() + "]");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().chain(), (std::vector<std::string>{kBroken, kNoVariant}));
  EXPECT_EQ(r.error().render(), std::string(kBroken) + ": " + kNoVariant);
}

INSTANTIATE_TEST_SUITE_P(
    Registry, RegistryEntryRefusedTest,
    testing::Values("5", "true", "null", "[]", "{}", R"({"path":5})", R"({"path":null})",
                    R"({"Path":"/a"})", R"({"path":"/a","deleted":"no"})",
                    R"({"path":"/a","deleted":0})", R"({"path":"/a","deleted":null})",
                    R"({"path":"/a","missing":-1})", R"({"path":"/a","missing":1.0})",
                    R"({"path":"/a","missing":1.5})", R"({"path":"/a","missing":"1"})",
                    R"({"path":"/a","missing":null})", R"({"path":"/a","missing":4294967296})",
                    R"({"path":"/a","last_seen":1.0})", R"({"path":"/a","last_seen":"1"})",
                    R"({"path":"/a","last_seen":9223372036854775808})",
                    R"({"path":"/a","last_seen":false})", R"({"path":"/a","missing":-0})",
                    R"({"a":1,"b":2,"c":3,"d":4,"e":5,"f":6,"g":7,"h":8,"i":9,"path":5})"));

TEST_P(RegistryEntryRefusedTest, TheQuickReaderRefusesItToo) {
  // The strict reader then says what is wrong; the quick one must never
  // accept what it refuses.
  EXPECT_EQ(read_registry_fast("[\"/fine\", " + GetParam() + "]"), std::nullopt);
}

// A lone bad element gives the same two-part message as one that follows a valid element.
TEST_F(RegistryTest, BareNumberElement) {
  auto r = load_text("[5]");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().render(),
            "registry.json 损坏: data did not match any variant of untagged enum RegEntry");
}

// Failures of the text itself, before any element is looked at.
class RegistryTextRefusedTest : public RegistryTest,
                                public testing::WithParamInterface<std::string> {};

// Text-level failures also carry a cause, so the chain has two links, but the cause text is not
// pinned here as it is for elements.
TEST_P(RegistryTextRefusedTest, FailsWithTheFileMessage) {
  auto r = load_text(GetParam());
  ASSERT_FALSE(r);
  ASSERT_EQ(r.error().chain().size(), 2u) << r.error().render();
  EXPECT_EQ(r.error().message(), kBroken);
}

// The inputs cover an empty file, a byte-order mark, content after the array, an unclosed array, a
// top level that is not an array, and repeated keys (known, unknown, nested, or after many
// members). They also cover invalid UTF-8, a raw control byte, a number beyond double and a lone
// surrogate escape. The s suffix keeps the NUL inside "[]\0x".
INSTANTIATE_TEST_SUITE_P(Registry, RegistryTextRefusedTest,
                         testing::Values(""s, "\xEF\xBB\xBF[]"s, "[] []"s, "[]\0x"s, "[\"/a\" "s,
                                         "{}"s, "\"/a\""s, R"([{"path":"/a","path":"/b"}])"s,
                                         R"([{"path":"/a","missing":1,"missing":1}])"s,
                                         R"([{"path":"/a","x":1,"x":2}])"s,
                                         R"([{"path":"/a","x":[{"b":1,"b":2}]}])"s,
                                         R"([{"a":1,"b":2,"c":3,"d":4,"e":5,"f":6,"g":7,"h":8,)"
                                         R"("path":"/a","path":"/b"}])"s,
                                         R"([{"path":"/a","a":1,"b":2,"c":3,"d":4,"e":5,"e":6}])"s,
                                         "[\"/\xff\"]"s, "[\"/a\x01\"]"s, "[1e999]"s,
                                         "[\"\\ud800\"]"s));

TEST_P(RegistryTextRefusedTest, TheQuickReaderRefusesItToo) {
  EXPECT_EQ(read_registry_fast(GetParam()), std::nullopt);
}

// Whatever the writer writes is read back by the quick reader, escapes and
// all, and gives the entries that were written.
TEST(RegistryFastReaderTest, ReadsBackWhatTheWriterWrites) {
  // The lists cover the empty list, one entry, mixed forms with extremes, and strings that need
  // every escape the writer may emit: quote, backslash, named control escapes, other control
  // bytes, DEL and non-ASCII text.
  const std::vector<std::vector<RegEntry>> lists = {
      {},
      {RegEntry::plain("/a")},
      {full("/home/u/笔记.md", true, 4294967295u, INT64_MAX), RegEntry::plain("/p"),
       full("/x", false, 0, std::nullopt), full("/y", false, 7, 0), full("/z", false, 0, -5)},
      {RegEntry::plain("/q\"uote\\back\nline\ttab\x01\x1f\x7f"),
       full("/ctl\b\f\r/\u00e9", false, 1, 1700000000)},
  };
  test::TempDir dir;
  const VaultPaths paths = vault_paths(dir.path());
  for (const auto& entries : lists) {
    ASSERT_TRUE(save_registry(paths, entries, test::held_lock(paths.root)));
    const std::string text = test::read_text(paths.registry);
    // Escaping the trace makes control bytes readable when a case fails.
    SCOPED_TRACE(test::escaped(text));
    auto read = read_registry_fast(text);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, entries);
    // A line break at the end, as an editor leaves it, is the same list.
    auto with_newline = read_registry_fast(text + "\n");
    ASSERT_TRUE(with_newline);
    EXPECT_EQ(*with_newline, entries);
  }
}

// Any layout the strict reader takes loads as it reads it; the quick reader
// either gives the same entries or leaves the text to the strict one.
TEST_F(RegistryTest, AnyLayoutLoadsAsTheStrictReaderReadsIt) {
  struct Case {
    std::string text;
    std::vector<RegEntry> entries;
  };
  const std::string entry =
      "{\n    \"path\": \"/f\",\n    \"deleted\": false,\n    \"missing\": 1,\n"
      "    \"last_seen\": null\n  }";
  const Case cases[] = {
      {"[] \n"s, {}},
      {"[\n  " + entry + "\n]\n\n", {full("/f", false, 1, std::nullopt)}},
      {"[\n   " + entry + "\n]", {full("/f", false, 1, std::nullopt)}},
      {"[" + entry + "]", {full("/f", false, 1, std::nullopt)}},
      {R"([{"path":"/f"}])"s, {full("/f", false, 0, std::nullopt)}},
      {R"([{"a":1,"b":2,"c":3,"d":4,"e":5,"f":{"g":[1]},"path":"/f"}])"s,
       {full("/f", false, 0, std::nullopt)}},
      {R"([{"missing":1,"path":"/f","last_seen":-5,"deleted":true}])"s, {full("/f", true, 1, -5)}},
      {R"(["/\u0041", "/\/", "/\u00e9\ud83d\ude00"])"s,
       {RegEntry::plain("/A"), RegEntry::plain("//"), RegEntry::plain("/é😀")}},
      // simdjson reads "-0" as an unsigned zero; the strict reader decides.
      {R"([{"path":"/f","last_seen":-0}])"s, {full("/f", false, 0, 0)}},
      {R"(["/notes-0, copy", "/2024-01-05"])"s,
       {RegEntry::plain("/notes-0, copy"), RegEntry::plain("/2024-01-05")}},
      // Only the strict reader takes a number beyond 64 bits, in a member
      // nobody reads.
      {R"([{"path":"/f","extra":18446744073709551616}])"s, {full("/f", false, 0, std::nullopt)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(test::escaped(c.text));
    auto loaded = load_text(c.text);
    ASSERT_TRUE(loaded) << loaded.error().render();
    EXPECT_EQ(*loaded, c.entries);
    auto quick = read_registry_fast(c.text);
    // A nullopt from the quick reader passes; only a wrong answer fails.
    if (quick) {
      EXPECT_EQ(*quick, c.entries);
    }
  }
}

// Saving into a vault whose folder does not exist fails with a fixed top message and at least one
// OS-dependent cause. The lock is taken on the existing temporary folder instead.
TEST_F(RegistryTest, WriteFailureNamesTheFile) {
  Status s = save_registry(vault_paths(dir / "absent"), {RegEntry::plain("/a")},
                           test::held_lock(dir.path()));
  ASSERT_FALSE(s);
  ASSERT_GE(s.error().chain().size(), 2u);
  EXPECT_EQ(s.error().message(), "写 registry 失败");
}

}  // namespace
}  // namespace tw
