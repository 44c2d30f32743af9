// Version names and hidden marks written with the real Fossil in an isolated
// vault and read back from the repository.
#include "core/versions/version_tags.h"

#include <gtest/gtest.h>

#include "core/fossil/fossil_queries.h"
#include "core/fossil/repository_db.h"
#include "core/vault/vault_key.h"
#include "support/test_support.h"
#include "support/vault_fixture.h"

namespace tw {
namespace {

using test::read_text;
using test::write_text;

std::string repeat(const std::string& piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

class VersionTagsTest : public test::VaultFixture {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(VaultFixture::SetUp());
    doc_ = sb_.root() / "docs" / "n.md";
    // Three versions: v1 "one", v2 "two", v3 "three".
    for (const char* text : {"one\n", "two\n", "three\n"}) {
      auto rec = write_and_record(doc_, text);
      ASSERT_TRUE(rec && *rec) << (rec ? "nothing recorded" : rec.error().render());
    }
    key_ = *vault_key(paths_, *abs_path(doc_));
  }

  // The history, oldest first, so that element i is version i + 1.
  std::vector<HistoryRow> oldest_first() {
    const auto rows = history(key_);
    return {rows.rbegin(), rows.rend()};
  }

  std::optional<std::string> name_of(size_t n) { return oldest_first().at(n - 1).name; }
  bool hidden(size_t n) { return oldest_first().at(n - 1).hidden; }

  int64_t tag_rows() {
    auto repo = RepositoryDb::open(paths_);
    EXPECT_TRUE(repo) << repo.error().render();
    if (!repo) return -1;
    auto mark = repo->watermark();
    EXPECT_TRUE(mark) << mark.error().render();
    return mark ? mark->tagxref_count : -1;
  }

  // A lock file of nobody's: anything that takes the lock replaces it.
  void hold_foreign_lock() { write_text(sb_.data() / "lock", "someone-else"); }

  fs::path doc_;
  std::string key_;
};

TEST_F(VersionTagsTest, NamingReturnsTheNumberFromTheOldestAndStoresTheTrimmedName) {
  auto n = set_version_name(paths_, key_, "v2", std::string("  初稿 \t"));
  ASSERT_TRUE(n) << n.error().render();
  EXPECT_EQ(*n, 2u);
  EXPECT_EQ(name_of(2), "初稿");
  EXPECT_EQ(name_of(1), std::nullopt);
  EXPECT_EQ(name_of(3), std::nullopt);

  auto head = set_version_name(paths_, key_, "head", std::string("定稿"));
  ASSERT_TRUE(head) << head.error().render();
  EXPECT_EQ(*head, 3u);
  EXPECT_EQ(name_of(3), "定稿");
}

TEST_F(VersionTagsTest, RenamingReplacesTheName) {
  ASSERT_TRUE(set_version_name(paths_, key_, "v1", std::string("甲")));
  ASSERT_TRUE(set_version_name(paths_, key_, "v1", std::string("乙")));
  EXPECT_EQ(name_of(1), "乙");
}

TEST_F(VersionTagsTest, SixtyCharactersAreANameAndSixtyOneAreNot) {
  const std::string sixty = repeat("字", 60);
  auto ok60 = set_version_name(paths_, key_, "v1", sixty);
  ASSERT_TRUE(ok60) << ok60.error().render();
  EXPECT_EQ(name_of(1), sixty);

  auto too_long = set_version_name(paths_, key_, "v2", repeat("字", 61));
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error().render(), "命名不能包含 | 或换行,且不超过 60 字");
  EXPECT_EQ(name_of(2), std::nullopt);
  // White space around does not count.
  auto padded = set_version_name(paths_, key_, "v2", "  " + sixty + "\n");
  ASSERT_TRUE(padded) << padded.error().render();
  EXPECT_EQ(name_of(2), sixty);
}

// A bar, a line end or too many characters are refused with the text that
// names them, whichever else the name holds; other control characters (C0
// but tab, DEL, C1), which could carry terminal escape sequences to every
// listing, with one that says so. Nothing is stored either way.
TEST_F(VersionTagsTest, BarsLineEndsAndControlCharactersAreRefusedEachWithItsOwnText) {
  const std::string pinned = "命名不能包含 | 或换行,且不超过 60 字";
  const std::string control = "命名不能包含控制字符";
  struct Case {
    std::string name;
    const std::string& refusal;
  };
  const Case cases[] = {
      {"a|b", pinned},
      {"a\nb", pinned},
      {"a\rb", pinned},
      {"a\x01|b", pinned},
      {"\x01" + repeat("字", 60), pinned},
      {"a\x01"
       "b",
       control},
      {"a\x1b[31mb", control},
      {"a\x7f", control},
      {"a\xc2\x9b"
       "31m",
       control},
      {"\x07"
       "bell",
       control},
  };
  const int64_t before = tag_rows();
  for (const Case& c : cases) {
    auto r = set_version_name(paths_, key_, "v1", c.name);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().render(), c.refusal) << c.name;
  }
  EXPECT_EQ(tag_rows(), before);
  EXPECT_EQ(name_of(1), std::nullopt);
}

TEST_F(VersionTagsTest, ATabAndCharactersAboveC1AreKept) {
  ASSERT_TRUE(set_version_name(paths_, key_, "v1", std::string("a\tb \xc2\xa0 é")));
  EXPECT_EQ(name_of(1), "a\tb \xc2\xa0 é");
}

TEST_F(VersionTagsTest, NamesStartingWithADashAreRefusedWithNothingStored) {
  const int64_t before = tag_rows();
  for (const std::string bad : {"--raw", "-n", "  -草稿"}) {
    auto r = set_version_name(paths_, key_, "v1", bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().render(), "命名不能以 - 开头");
  }
  EXPECT_EQ(tag_rows(), before);
  for (const HistoryRow& row : oldest_first()) {
    EXPECT_EQ(row.name, std::nullopt);
    EXPECT_FALSE(row.hidden);
  }
  // A dash inside the name is fine.
  ASSERT_TRUE(set_version_name(paths_, key_, "v1", std::string("a-b")));
  EXPECT_EQ(name_of(1), "a-b");
}

TEST_F(VersionTagsTest, ABlankOrMissingNameClearsTheName) {
  ASSERT_TRUE(set_version_name(paths_, key_, "v3", std::string("初稿")));
  auto cleared = set_version_name(paths_, key_, "v3", std::string(" \t\u3000 "));
  ASSERT_TRUE(cleared) << cleared.error().render();
  EXPECT_EQ(*cleared, 3u);
  EXPECT_EQ(name_of(3), std::nullopt);

  ASSERT_TRUE(set_version_name(paths_, key_, "v3", std::string("再命名")));
  auto none = set_version_name(paths_, key_, "v3", std::nullopt);
  ASSERT_TRUE(none) << none.error().render();
  EXPECT_EQ(name_of(3), std::nullopt);
}

TEST_F(VersionTagsTest, ABadSelectorIsReportedBeforeABadName) {
  auto r = set_version_name(paths_, key_, "v9", std::string("a|b"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().render(), "v9 超出范围(共 3 版)");
}

TEST_F(VersionTagsTest, HidingTwiceKeepsTheVersionHiddenAndUnhideShowsIt) {
  auto first = set_version_hidden(paths_, key_, "v2", true);
  ASSERT_TRUE(first) << first.error().render();
  EXPECT_EQ(*first, 2u);
  auto second = set_version_hidden(paths_, key_, "v2", true);
  ASSERT_TRUE(second) << second.error().render();
  EXPECT_EQ(*second, 2u);
  EXPECT_TRUE(hidden(2));
  EXPECT_FALSE(hidden(1));
  EXPECT_FALSE(hidden(3));

  // A hidden version is still chosen by its number.
  auto shown = set_version_hidden(paths_, key_, "v2", false);
  ASSERT_TRUE(shown) << shown.error().render();
  EXPECT_EQ(*shown, 2u);
  EXPECT_FALSE(hidden(2));
}

TEST_F(VersionTagsTest, AnEmptyHistoryIsRefusedWithoutTakingTheLock) {
  hold_foreign_lock();
  const std::string other = *vault_key(paths_, *abs_path(sb_.root() / "docs" / "never.md"));
  // Waiting for the lock would end in the lock's own error instead.
  auto named = set_version_name(paths_, other, "head", std::string("初稿"));
  ASSERT_FALSE(named);
  EXPECT_EQ(named.error().render(), "该文件没有任何历史版本");
  auto hid = set_version_hidden(paths_, other, "head", true);
  ASSERT_FALSE(hid);
  EXPECT_EQ(hid.error().render(), "该文件没有任何历史版本");
  EXPECT_EQ(read_text(sb_.data() / "lock"), "someone-else");
}

TEST_F(VersionTagsTest, AnInvalidNameIsRefusedWithoutTakingTheLock) {
  hold_foreign_lock();
  auto r = set_version_name(paths_, key_, "v1", std::string("-n"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().render(), "命名不能以 - 开头");
  EXPECT_EQ(read_text(sb_.data() / "lock"), "someone-else");
}

}  // namespace
}  // namespace tw
