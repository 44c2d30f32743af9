// The file and version listings over a real vault, real Fossil and the cache.
#include "core/history/listings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "core/fossil/fossil_commands.h"
#include "core/fossil/fossil_queries.h"
#include "core/history/index_cache.h"
#include "core/lists/registry.h"
#include "core/vault/vault_key.h"
#include "support/test_support.h"
#include "support/vault_fixture.h"

namespace tw {
namespace {

using test::write_text;

// Each test works on a vault from VaultFixture whose config sets the record section's
// min_interval_sec to 0, as tests record the same document several times in a row.
class ListingTest : public test::VaultFixture {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(VaultFixture::SetUp());
    write_text(paths_.config, "[record]\nmin_interval_sec = 0\n");
  }

  fs::path doc(const std::string& name) { return docs_ / name; }
  // The vault key of the document's absolute path; both results are dereferenced without a check.
  std::string key(const std::string& name) { return *vault_key(paths_, *abs_path(doc(name))); }

  void record(const std::string& name, const std::string& text,
              const std::optional<std::string>& note = std::nullopt) {
    // The outer check is for an error, the inner one for a true result.
    auto made = write_and_record(doc(name), text, note);
    ASSERT_TRUE(made) << made.error().render();
    ASSERT_TRUE(*made);
  }

  // Check-in ids of the document, oldest first.
  std::vector<std::string> uuids(const std::string& name) {
    // history rows are newest first; walking them backwards gives oldest first.
    const auto rows = history(key(name));
    std::vector<std::string> out;
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) out.push_back(it->uuid);
    return out;
  }

  void hide(const std::string& uuid) {
    ASSERT_TRUE(fossil_tag_add(paths_.checkout, TagForm::raw, "hidden", uuid, std::nullopt));
  }

  // Runs `sql` on the cache through a connection of its own.
  void cache_exec(const std::string& sql) {
    // create=false: the cache file must already exist, which recording a version in the tests
    // arranges.
    auto db = SqliteDb::open(paths_.index, /*create=*/false);
    ASSERT_TRUE(db) << db.error().render();
    Status s = db->exec(sql);
    ASSERT_TRUE(s) << s.error().render();
  }

  // On error the failure is recorded and an empty list returned, so the test goes on to its own
  // checks.
  std::vector<FileRow> files(bool include_hidden) {
    auto rows = list_file_rows(include_hidden);
    EXPECT_TRUE(rows) << rows.error().render();
    return rows ? *rows : std::vector<FileRow>{};
  }

  std::vector<VersionRow> versions(const std::string& name) {
    auto rows = index_versions_of(paths_, key(name));
    EXPECT_TRUE(rows) << rows.error().render();
    return rows ? *rows : std::vector<VersionRow>{};
  }
};

TEST_F(ListingTest, HiddenVersionsAreLeftOutOfTheCountsUnlessIncluded) {
  record("a.md", "1\n");
  record("a.md", "2\n");
  record("a.md", "3\n");
  record("b.md", "only\n");
  // a.md keeps two visible versions of three; b.md's only version is hidden, so without hidden
  // versions b.md is left out entirely.
  hide(uuids("a.md")[1]);
  hide(uuids("b.md")[0]);

  const auto visible = files(false);
  ASSERT_EQ(visible.size(), 1u);
  EXPECT_EQ(visible[0].key, key("a.md"));
  EXPECT_EQ(visible[0].name, "a.md");
  EXPECT_EQ(visible[0].versions, 2u);
  EXPECT_FALSE(visible[0].deleted);

  auto all = files(true);
  ASSERT_EQ(all.size(), 2u);
  std::sort(all.begin(), all.end(),
            [](const FileRow& x, const FileRow& y) { return x.key < y.key; });
  EXPECT_EQ(all[0].key, key("a.md"));
  EXPECT_EQ(all[0].versions, 3u);
  EXPECT_EQ(all[1].key, key("b.md"));
  EXPECT_EQ(all[1].name, "b.md");
  EXPECT_EQ(all[1].versions, 1u);
  EXPECT_GT(all[1].last_epoch, 1600000000);
}

TEST_F(ListingTest, TheMostRecentDocumentComesFirst) {
  record("a.md", "1\n");
  record("b.md", "1\n");
  record("c.md", "1\n");
  ASSERT_EQ(files(true).size(), 3u);
  // Times a second apart would need real waiting; the cache takes them as given.
  cache_exec("UPDATE versions SET epoch=1700000300 WHERE key='" + key("b.md") +
             "'; UPDATE versions SET epoch=1700000200 WHERE key='" + key("c.md") +
             "'; UPDATE versions SET epoch=1700000100 WHERE key='" + key("a.md") + "'");
  const auto rows = files(false);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].key, key("b.md"));
  EXPECT_EQ(rows[0].last_epoch, 1700000300);
  EXPECT_EQ(rows[1].key, key("c.md"));
  EXPECT_EQ(rows[2].key, key("a.md"));
}

TEST_F(ListingTest, OnlyFullRegistryEntriesMarkedDeletedMarkTheirDocument) {
  record("gone.md", "1\n");
  record("bare.md", "1\n");
  record("kept.md", "1\n");
  record("hidden.md", "1\n");
  hide(uuids("hidden.md")[0]);

  RegEntry gone = RegEntry::full(doc("gone.md").string());
  gone.deleted = true;
  RegEntry hidden = RegEntry::full(doc("hidden.md").string());
  hidden.deleted = true;
  RegEntry relative = RegEntry::full("docs/kept.md");  // no key: skipped without a message
  relative.deleted = true;
  ASSERT_TRUE(save_registry(paths_,
                            {gone, RegEntry::plain(doc("bare.md").string()),
                             RegEntry::full(doc("kept.md").string()), relative, hidden},
                            test::held_lock(paths_.root)));

  std::map<std::string, bool> deleted;
  for (const FileRow& r : files(true)) deleted[r.name] = r.deleted;
  // Only full entries with deleted set and a key mark their document. The plain entry, the full
  // one not deleted and the relative path leave theirs unmarked, and hidden.md is marked but drops
  // out of the listing without hidden versions, as its only version is hidden.
  EXPECT_EQ(deleted,
            (std::map<std::string, bool>{
                {"bare.md", false}, {"gone.md", true}, {"hidden.md", true}, {"kept.md", false}}));
  std::map<std::string, bool> shown;
  for (const FileRow& r : files(false)) shown[r.name] = r.deleted;
  EXPECT_EQ(shown, (std::map<std::string, bool>{
                       {"bare.md", false}, {"gone.md", true}, {"kept.md", false}}));
}

TEST_F(ListingTest, ABrokenRegistryIsAnError) {
  record("a.md", "1\n");
  write_text(paths_.registry, "{");
  auto rows = list_file_rows(false);
  ASSERT_FALSE(rows);
  // The message is compared exactly as the listing writes it.
  EXPECT_EQ(rows.error().message(), "registry.json 损坏");
}

TEST_F(ListingTest, WithoutAVaultTheListingFails) {
  // TARNWICK_HOME pointing at a folder with no vault makes the listing fail with advice to run the
  // init command.
  sb_.env().set("TARNWICK_HOME", (sb_.root() / "elsewhere").string());
  auto rows = list_file_rows(true);
  ASSERT_FALSE(rows);
  EXPECT_TRUE(rows.error().mentions("tarnwick init")) << rows.error().render();
}

TEST_F(ListingTest, VersionsAreNumberedFromTheOldestAndHidingChangesNoNumber) {
  record("a.md", "1\n", "first note");
  record("a.md", "1\n2\n");
  record("a.md", "2\n");
  const auto ids = uuids("a.md");

  auto rows = versions("a.md");
  ASSERT_EQ(rows.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    // Rows come newest first, so row i is check-in ids[2 - i] with number 3 - i.
    EXPECT_EQ(rows[i].uuid, ids[2 - i]);
    EXPECT_EQ(rows[i].seq, 3 - i);
    EXPECT_EQ(rows[i].src, "manual");
    EXPECT_FALSE(rows[i].hidden);
  }
  EXPECT_EQ(rows[2].note, "first note");
  EXPECT_EQ(rows[0].note, std::nullopt);
  // Counts per version: "1\n" from nothing adds 1, "1\n2\n" adds 1 and removes 0, "2\n" removes 1
  // and adds 0.
  EXPECT_EQ(rows[2].added, 1u);
  EXPECT_EQ(rows[1].added, 1u);
  EXPECT_EQ(rows[1].removed, 0u);
  EXPECT_EQ(rows[0].added, 0u);
  EXPECT_EQ(rows[0].removed, 1u);

  hide(ids[1]);
  // The prefixed name tag on the oldest check-in shows up as the name of version 1 (after[2]);
  // hiding version 2 leaves every number in place.
  ASSERT_TRUE(fossil_tag_add(paths_.checkout, TagForm::prefixed, "ombrel-name", ids[0],
                             std::string("start")));
  auto after = versions("a.md");
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[0].seq, 3u);
  EXPECT_EQ(after[1].seq, 2u);
  EXPECT_TRUE(after[1].hidden);
  EXPECT_EQ(after[1].uuid, ids[1]);
  EXPECT_EQ(after[2].seq, 1u);
  EXPECT_EQ(after[2].name, "start");
  EXPECT_EQ(after[0].name, std::nullopt);
}

TEST_F(ListingTest, CountsNotYetComputedShowAsZero) {
  record("a.md", "1\n2\n3\n");
  ASSERT_EQ(versions("a.md")[0].added, 3u);
  // The watermarks are current, so the next listing computes nothing.
  cache_exec("UPDATE versions SET added=NULL, removed=NULL");
  const auto rows = versions("a.md");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].added, 0u);
  EXPECT_EQ(rows[0].removed, 0u);
}

TEST_F(ListingTest, CountsAreCutToTheirLowThirtyTwoBits) {
  record("a.md", "1\n");
  ASSERT_EQ(versions("a.md").size(), 1u);
  // 4294967298 is 2^32 + 2 and becomes 2; 4294967296 is 2^32 and becomes 0.
  cache_exec("UPDATE versions SET added=4294967298, removed=4294967296");
  const auto rows = versions("a.md");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].added, 2u);
  EXPECT_EQ(rows[0].removed, 0u);
}

TEST_F(ListingTest, AKeyWithoutVersionsGivesAnEmptyList) {
  record("a.md", "1\n");
  // An unknown key is an empty result, not an error.
  auto rows = index_versions_of(paths_, "no/such/key.md");
  ASSERT_TRUE(rows) << rows.error().render();
  EXPECT_TRUE(rows->empty());
}

TEST_F(ListingTest, AKeyWithoutAFolderIsItsOwnName) {
  // A repository file at the top of the checkout, as another tool may leave.
  write_text(paths_.checkout / "top.md", "x\n");
  ASSERT_TRUE(fossil_add(paths_.checkout, "./top.md"));
  ASSERT_TRUE(fossil_commit(paths_.checkout, "./top.md", "[manual] top.md", std::nullopt));
  const auto rows = files(true);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].key, "top.md");
  EXPECT_EQ(rows[0].name, "top.md");
}

}  // namespace
}  // namespace tw
