/*
 * Tests the loading and saving of the watch list, a JSON array of path strings kept at
 * paths.watch. Loading a missing file gives an empty list and creates nothing. A save needs a held
 * vault lock and writes one fixed layout: two-space indent, one entry per line, and "[]" when
 * empty. A load accepts whitespace around the array and rejects anything else with a two-part
 * error chain. A save refused for a bad path leaves the earlier file untouched.
 */
#include "core/lists/watch_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/test_support.h"

namespace tw {
namespace {

using namespace std::string_literals;

// The top message that every load of a broken file must carry; the reader's own cause follows it
// as the second link of the chain.
constexpr const char* kBroken = "watch.json 损坏(可删除后重执行 watch 修复)";

// Each test gets a fresh temporary directory with vault paths derived from it, so no file carries
// over between tests.
class WatchListTest : public testing::Test {
 protected:
  test::TempDir dir;
  VaultPaths paths = vault_paths(dir.path());
};

TEST_F(WatchListTest, MissingFileLoadsEmptyAndCreatesNothing) {
  auto list = load_watch_list(paths);
  ASSERT_TRUE(list) << list.error().render();
  EXPECT_TRUE(list->empty());
  // Only a save writes the file; a load of nothing stays read-only.
  EXPECT_FALSE(std::filesystem::exists(paths.watch));
}

TEST_F(WatchListTest, SavedBytesAreThePrettyForm) {
  ASSERT_TRUE(save_watch_list(paths, {}, test::held_lock(paths.root)));
  EXPECT_EQ(test::read_text(paths.watch), "[]");

  ASSERT_TRUE(save_watch_list(paths, {"/home/u/notes"}, test::held_lock(paths.root)));
  EXPECT_EQ(test::read_text(paths.watch), "[\n  \"/home/u/notes\"\n]");

  // Non-ASCII text is written as raw bytes, while backslashes and quotes are escaped, so C:\Users
  // is stored as C:\\Users.
  ASSERT_TRUE(save_watch_list(paths, {"/home/u/笔记", "C:\\Users\\a \"q\"", "/b"},
                              test::held_lock(paths.root)));
  EXPECT_EQ(test::read_text(paths.watch),
            "[\n  \"/home/u/笔记\",\n  \"C:\\\\Users\\\\a \\\"q\\\"\",\n  \"/b\"\n]");
}

TEST_F(WatchListTest, RoundTripKeepsOrderAndDuplicates) {
  // The repeated "/a" and the unsorted order must both survive the round trip unchanged.
  const WatchList list = {"/z", "/a", "/home/ü/文档", "/a", "C:\\x"};
  ASSERT_TRUE(save_watch_list(paths, list, test::held_lock(paths.root)));
  auto back = load_watch_list(paths);
  ASSERT_TRUE(back) << back.error().render();
  EXPECT_EQ(*back, list);

  // A shorter list replaces the whole previous content.
  ASSERT_TRUE(save_watch_list(paths, {"/only"}, test::held_lock(paths.root)));
  EXPECT_EQ(test::read_text(paths.watch), "[\n  \"/only\"\n]");
}

TEST_F(WatchListTest, ReadsAnyStringsWithSurroundingWhitespace) {
  test::write_text(paths.watch, "\n  [\"\", \"rel\",\"\\u00e9\"]  \r\n");
  auto list = load_watch_list(paths);
  ASSERT_TRUE(list) << list.error().render();
  EXPECT_EQ(*list, (WatchList{"", "rel", "é"}));
}

// Parameterised over the raw bytes of the file.
class WatchListBrokenTest : public WatchListTest,
                            public testing::WithParamInterface<std::string> {};

TEST_P(WatchListBrokenTest, FailsWithTheFileMessageAndTheReaderCause) {
  test::write_text(paths.watch, GetParam());
  auto list = load_watch_list(paths);
  ASSERT_FALSE(list);
  const Error& e = list.error();
  ASSERT_EQ(e.chain().size(), 2u) << e.render();
  EXPECT_EQ(e.message(), kBroken);
  EXPECT_FALSE(e.chain()[1].empty());
  // render() joins the message and the cause with ": ".
  EXPECT_EQ(e.render(), std::string(kBroken) + ": " + e.chain()[1]);
}

// Failing cases: an empty file, bytes before the array, text after the array (even after a NUL,
// which the s suffix keeps in the string), a trailing comma, an unclosed array, non-array top
// values, non-string or nested elements, and an invalid byte inside a string.
INSTANTIATE_TEST_SUITE_P(Watch, WatchListBrokenTest,
                         testing::Values(""s, "\xEF\xBB\xBF[]"s, "\xEF\xBB\xBF[\"/a\"]"s,
                                         "[\"/a\"] x"s, "[\"/a\"]\0junk"s, "[\"/a\",]"s, "[\"/a\""s,
                                         "{}"s, "\"/a\""s, "null"s, "[1]"s, "[\"/a\", null]"s,
                                         "[[\"/a\"]]"s, "[\"\xff\"]"s));

TEST_F(WatchListTest, NonUtf8PathIsRefusedWithTheWriterTextAlone) {
  test::write_text(paths.watch, "[\n  \"/keep\"\n]");
  // Only the writer's own text is reported, with no file message, and the old file is unchanged,
  // so the path check runs before anything is written.
  Status s = save_watch_list(paths, {"/fine", "/bad\xff"}, test::held_lock(paths.root));
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().render(), "path contains invalid UTF-8 characters");
  EXPECT_EQ(test::read_text(paths.watch), "[\n  \"/keep\"\n]");
}

TEST_F(WatchListTest, WriteFailureNamesTheFile) {
  // The vault root does not exist, so the write fails, while the lock is held on the existing
  // parent directory.
  VaultPaths gone = vault_paths(dir / "no-such-folder");
  Status s = save_watch_list(gone, {"/a"}, test::held_lock(dir.path()));
  ASSERT_FALSE(s);
  // At least two links: the file message and the underlying cause.
  ASSERT_GE(s.error().chain().size(), 2u);
  EXPECT_EQ(s.error().message(), "写 watch.json 失败");
}

}  // namespace
}  // namespace tw
