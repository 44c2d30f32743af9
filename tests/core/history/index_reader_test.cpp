// Reading the version cache when its file is damaged after it was opened.
#include "core/history/index_reader.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <thread>

#include "core/history/index_cache.h"
#include "core/vault/vault_key.h"
#include "platform/files.h"
#include "support/private_mounts.h"
#include "support/test_support.h"
#include "support/vault_fixture.h"

namespace tw {
namespace {

using test::write_text;

class IndexReaderTest : public test::VaultFixture {
 protected:
  std::string record(const std::string& name) {
    const fs::path doc = sb_.root() / "docs" / name;
    auto made = write_and_record(doc, name + "\n");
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

  // Everything both listings read of the cache at `paths`: each document's
  // summary and each of its versions, one line each.
  static Result<std::string> listing(const VaultPaths& paths) {
    std::string out;
    Status read = read_index(paths, [&](SqliteDb& db) -> Status {
      // A read that failed midway is run again from the start.
      out.clear();
      auto files = index_file_list(db);
      if (!files) return std::move(files).error();
      for (const IndexFileRow& f : *files) {
        out += fmt::format("{} {} {} {}\n", f.key, f.last_epoch, f.versions, f.visible);
        auto versions = index_versions(db, f.key);
        if (!versions) return std::move(versions).error();
        for (const IndexVersion& v : *versions) {
          out += fmt::format("  {} {} {} {} +{} -{} {}\n", v.uuid, v.epoch, v.name.value_or("-"),
                             v.hidden, v.added, v.removed, v.comment);
        }
      }
      return ok();
    });
    if (!read) return std::move(read).error();
    return out;
  }

  void raw_exec(const std::string& sql) {
    auto db = SqliteDb::open(paths_.index, false);
    ASSERT_TRUE(db) << db.error().render();
    ASSERT_TRUE(db->exec(sql)) << sql;
  }
};

// Something at the cache's name that no reader can open and that is no
// damaged cache is left as it is, and the error names the file for the user
// to delete.
TEST_F(IndexReaderTest, SomethingInPlaceOfTheCacheIsNamedAndKept) {
  record("a.md");
  const fs::path foreign = sb_.root() / "foreign.db";
  write_text(foreign, "not ours\n");
  struct Case {
    const char* what;
    std::function<void()> plant;
    std::string cause;
  };
  const Case cases[] = {
      {"a folder",
       [&] {
         fs::create_directories(paths_.index);
         write_text(paths_.index / "mine", "kept\n");
       },
       "打开历史索引缓存失败: disk I/O error"},
      {"a link", [&] { fs::create_symlink(foreign, paths_.index); },
       "打开历史索引缓存失败: " + paths_.index.string() + " 是符号链接"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(paths_.index);
    c.plant();
    auto keys = listed_keys();
    ASSERT_FALSE(keys);
    EXPECT_EQ(keys.error().render(), "历史索引缓存损坏且重建失败,可删除 " + paths_.index.string() +
                                         " 后重试(首次错误:打开历史索引缓存失败): " + c.cause);
  }
  EXPECT_EQ(test::read_text(foreign), "not ours\n");
  fs::remove(paths_.index);
  fs::create_directories(paths_.index);
  write_text(paths_.index / "mine", "kept\n");
  ASSERT_FALSE(listed_keys());
  EXPECT_EQ(test::read_text(paths_.index / "mine"), "kept\n");
}

// The cache only ever stores text and integers where it reads them; another
// storage class there (what a damaged page decodes to) is damage, repaired
// by a rebuild, whichever read meets it. So is a version the file summary
// counts but the table no longer yields.
TEST_F(IndexReaderTest, AValueOfAnotherTypeIsDamageAndTheCacheIsRebuilt) {
  record("a.md");
  record("b.md");
  auto before = listing(paths_);
  ASSERT_TRUE(before) << before.error().render();
  const char* const cases[] = {
      "UPDATE file_summary SET key=CAST(key AS BLOB)",
      "UPDATE file_summary SET visible='many'",
      "UPDATE versions SET comment=CAST(comment AS BLOB)",
      "UPDATE versions SET epoch='soon'",
      "UPDATE meta SET value=CAST(value AS BLOB) WHERE key='wm_event_count'",
      "DROP TRIGGER versions_summary_delete; DELETE FROM versions WHERE rowid=1",
  };
  for (const char* damage : cases) {
    SCOPED_TRACE(damage);
    raw_exec(damage);
    auto after = listing(paths_);
    ASSERT_TRUE(after) << after.error().render();
    EXPECT_EQ(*after, *before);
    // Rebuilt: the file holds no such value any more.
    auto again = listing(paths_);
    ASSERT_TRUE(again) << again.error().render();
    EXPECT_EQ(*again, *before);
  }
}

// A data folder mounted read-only: a current cache is read as it is; a
// stale one is brought up to date in memory, line counts included; a
// missing or damaged one is built in memory. Nothing is written, and the
// answer is the one a writable folder gives.
TEST_F(IndexReaderTest, AReadOnlyDataFolderIsReadWithoutWriting) {
  record("a.md");
  ASSERT_TRUE(listing(paths_));
  struct Case {
    const char* name;
    std::function<void()> prepare;
  };
  const Case cases[] = {
      {"current", [] {}},
      {"stale", [&] { record("b.md"); }},
      {"missing", [&] { remove_index_files(paths_.index); }},
      {"damaged", [&] { write_text(paths_.index, std::string(8192, '\x5a')); }},
      {"wrong type",
       [&] {
         ASSERT_TRUE(listing(paths_));
         raw_exec("UPDATE file_summary SET key=CAST(key AS BLOB)");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    // What a writable folder answers, from a copy of this one.
    const fs::path twin = sb_.root() / ("twin-" + std::string(c.name));
    fs::copy(paths_.root, twin, fs::copy_options::recursive);
    auto expected = listing(vault_paths(twin));
    ASSERT_TRUE(expected) << expected.error().render();
    ASSERT_NE(*expected, "");

    auto failure = test::in_private_mounts([&]() -> std::string {
      if (!test::mount_read_only(paths_.root)) return "read-only mount refused";
      if (platform::write_file(paths_.root / "probe", "x")) return "the mount is writable";
      auto listed = listing(paths_);
      if (!listed) return listed.error().render();
      return *listed == *expected ? "" : "listed:\n" + *listed + "expected:\n" + *expected;
    });
    if (!failure) GTEST_SKIP() << "no private mounts here";
    EXPECT_EQ(*failure, "");
  }
}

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

// What the cache holds is what a read-only folder shows: a current cache is
// read as it is, and a stale one is brought up to date from its own rows,
// not built again. A count planted in the cache shows which.
TEST_F(IndexReaderTest, AReadOnlyDataFolderReadsTheCacheItHolds) {
  const std::string a = record("a.md");
  ASSERT_TRUE(listing(paths_));
  raw_exec("UPDATE versions SET added=99");
  for (bool stale : {false, true}) {
    SCOPED_TRACE(stale);
    if (stale) record("b.md");
    auto failure = test::in_private_mounts([&]() -> std::string {
      if (!test::mount_read_only(paths_.root)) return "read-only mount refused";
      auto listed = listing(paths_);
      if (!listed) return listed.error().render();
      const size_t planted = listed->find(" +99 -0 [manual] " + a + "\n");
      const size_t counted = listed->find(" +1 -0 [manual] " + a + "\n");
      if (planted == std::string::npos || counted != std::string::npos) return *listed;
      if (stale && listed->find("b.md 1") == std::string::npos) return *listed;
      return "";
    });
    if (!failure) GTEST_SKIP() << "no private mounts here";
    EXPECT_EQ(*failure, "");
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
