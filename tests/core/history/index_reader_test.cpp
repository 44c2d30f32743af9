// Reading the version cache when its file is damaged after it was opened.
#include "core/history/index_reader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "core/history/index_cache.h"
#include "core/record/record.h"
#include "core/setup/vault_init.h"
#include "core/vault/vault_key.h"
#include "support/test_support.h"

namespace tw {
namespace {

using test::write_text;

class IndexReaderTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(init_vault());
    paths_ = vault_paths(sb_.data());
    fs::create_directories(sb_.root() / "docs");
  }

  std::string record(const std::string& name) {
    const fs::path doc = sb_.root() / "docs" / name;
    write_text(doc, name + "\n");
    auto made = record_file(paths_, doc, "manual", std::nullopt);
    EXPECT_TRUE(made && *made);
    return *vault_key(paths_, *abs_path(doc));
  }

  Result<std::vector<std::string>> listed_keys() {
    std::vector<std::string> keys;
    Status read = read_index(paths_, [&](SqliteDb& db) -> Status {
      auto rows = index_file_list(db);
      if (!rows) return std::move(rows).error();
      for (const IndexFileRow& r : *rows) keys.push_back(r.key);
      return ok();
    });
    if (!read) return std::move(read).error();
    std::sort(keys.begin(), keys.end());
    return keys;
  }

  test::Sandbox sb_;
  VaultPaths paths_;
};

TEST_F(IndexReaderTest, DamageInsideTheVersionsTableIsRepairedByARebuild) {
  std::vector<std::string> keys = {record("a.md"), record("b.md")};
  std::sort(keys.begin(), keys.end());
  ASSERT_EQ(*listed_keys(), keys);
  {
    // Rows enough to spread the table over many pages past the first.
    auto db = SqliteDb::open(paths_.index, false);
    ASSERT_TRUE(db);
    ASSERT_TRUE(
        db->exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<400) "
                 "INSERT INTO versions(key,uuid,mtime,epoch,mid,comment) SELECT 'x/'||i, "
                 "hex(randomblob(32)), i, i, i, hex(randomblob(200)) FROM n"));
    ASSERT_TRUE(db->exec("PRAGMA wal_checkpoint(TRUNCATE)"));
  }
  // Garbage in the middle of the file; the first page stays intact, so the
  // open and the watermark check still succeed.
  const auto size = fs::file_size(paths_.index);
  ASSERT_GT(size, 16u * 4096);
  {
    std::fstream f(paths_.index, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(size / 4));
    const std::string junk(size / 2, '\x5a');
    f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
  auto listed = listed_keys();
  ASSERT_TRUE(listed) << listed.error().render();
  EXPECT_EQ(*listed, keys);
  // The rebuilt cache reads cleanly again.
  EXPECT_EQ(*listed_keys(), keys);
}

// Files held longer than SQLite waits for one statement: by another process
// syncing the cache, by a commit to the repository. The read waits for them
// to be free, then lists, and the cache is kept.
TEST_F(IndexReaderTest, ACacheOrRepositoryHeldForSecondsIsWaitedFor) {
  // SQLite waits 0.1 s instead of 5 s: a hold of 1 s outlasts it tenfold.
  sb_.env().set("TARNWICK_SQLITE_BUSY_MS", "100");
  const std::string a = record("a.md");
  ASSERT_EQ(*listed_keys(), std::vector<std::string>{a});
  for (const fs::path& held : {paths_.index, paths_.repo}) {
    SCOPED_TRACE(held.filename().string());
    // A new version, so that the sync must write to the cache.
    const std::string b = record("b" + held.filename().string() + ".md");
    auto holder = SqliteDb::open(held, /*create=*/false);
    ASSERT_TRUE(holder) << holder.error().render();
    ASSERT_TRUE(holder->exec("BEGIN EXCLUSIVE"));
    std::thread release([&] {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      EXPECT_TRUE(holder->exec("COMMIT"));
    });
    auto listed = listed_keys();
    release.join();
    ASSERT_TRUE(listed) << listed.error().render();
    EXPECT_TRUE(std::find(listed->begin(), listed->end(), b) != listed->end());
  }
}

TEST(SqliteCodes, AFullDiskOrAnIoErrorIsNeverDamage) {
  // SQLITE_CORRUPT 11, SQLITE_NOTADB 26, an extended CORRUPT code; then a
  // full disk (13), an I/O error (10 and an extended one) and busy (5).
  for (int code : {11, 26, 11 | (1 << 8)}) {
    EXPECT_TRUE(sqlite_code_is_damage(code)) << code;
    EXPECT_FALSE(sqlite_code_is_storage_failure(code)) << code;
  }
  for (int code : {0, 13, 10, 10 | (3 << 8), 5}) EXPECT_FALSE(sqlite_code_is_damage(code)) << code;
  for (int code : {13, 10, 10 | (3 << 8)})
    EXPECT_TRUE(sqlite_code_is_storage_failure(code)) << code;
}

}  // namespace
}  // namespace tw
