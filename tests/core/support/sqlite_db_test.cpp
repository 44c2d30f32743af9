// The SQLite wrapper against real database files in a temporary folder.
#include "core/support/sqlite_db.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "support/test_support.h"

namespace tw {
namespace {

using test::TempDir;
using test::write_text;

SqliteDb open_ok(const fs::path& path) {
  auto db = SqliteDb::open(path);
  EXPECT_TRUE(db) << db.error().render();
  return std::move(*db);
}

TEST(SqliteDb, OpenCreatesTheFileAndRoundTripsEveryKindOfValue) {
  TempDir dir;
  SqliteDb db = open_ok(dir / "a.db");
  EXPECT_TRUE(fs::exists(dir / "a.db"));
  ASSERT_TRUE(db.exec("CREATE TABLE t(s TEXT, i INTEGER, r REAL, n TEXT)"));

  auto insert = db.prepare("INSERT INTO t VALUES(?1,?2,?3,?4)");
  ASSERT_TRUE(insert) << insert.error().render();
  // Keys may hold "|", line feeds and any other byte but NUL.
  const std::string text = "a|b\nc\t'd\"\xe4\xb8\xad";
  ASSERT_TRUE(insert->bind_text(1, text));
  ASSERT_TRUE(insert->bind_int64(2, INT64_MIN));
  ASSERT_TRUE(insert->bind_double(3, 2460000.123456789));
  ASSERT_TRUE(insert->bind_null(4));
  ASSERT_TRUE(insert->run());
  // run() resets: the same statement takes the next row.
  ASSERT_TRUE(insert->bind_text(1, ""));
  ASSERT_TRUE(insert->bind_int64(2, INT64_MAX));
  ASSERT_TRUE(insert->bind_double(3, 0));
  ASSERT_TRUE(insert->bind_optional_text(4, std::string("x")));
  ASSERT_TRUE(insert->run());

  auto select = db.prepare("SELECT s, i, r, n FROM t ORDER BY i");
  ASSERT_TRUE(select);
  ASSERT_TRUE(*select->step());
  EXPECT_EQ(*select->column_text(0), text);
  EXPECT_EQ(*select->column_int64(1), INT64_MIN);
  EXPECT_DOUBLE_EQ(*select->column_double(2), 2460000.123456789);
  EXPECT_TRUE(select->is_null(3));
  EXPECT_EQ(*select->column_optional_text(3), std::nullopt);
  ASSERT_TRUE(*select->step());
  EXPECT_EQ(*select->column_text(0), "");
  EXPECT_FALSE(select->is_null(0));
  EXPECT_EQ(*select->column_int64(1), INT64_MAX);
  // An INTEGER reads as a REAL too.
  EXPECT_DOUBLE_EQ(*select->column_double(1), static_cast<double>(INT64_MAX));
  EXPECT_EQ(*select->column_optional_text(3), "x");
  EXPECT_FALSE(*select->step());
}

TEST(SqliteDb, NullAndOtherStorageClassesAreErrorsNotAborts) {
  TempDir dir;
  SqliteDb db = open_ok(dir / "a.db");
  auto stmt = db.prepare("SELECT NULL, x'00ff', 1.5, 'text', 7");
  ASSERT_TRUE(stmt);
  ASSERT_TRUE(*stmt->step());
  auto null_text = stmt->column_text(0);
  ASSERT_FALSE(null_text);
  EXPECT_TRUE(null_text.error().mentions("NULL"));
  EXPECT_EQ(db.last_failure(), SQLITE_MISMATCH);
  EXPECT_FALSE(stmt->column_int64(0));
  EXPECT_FALSE(stmt->column_double(0));
  auto blob = stmt->column_text(1);
  ASSERT_FALSE(blob);
  EXPECT_TRUE(blob.error().mentions("BLOB")) << blob.error().render();
  EXPECT_FALSE(stmt->column_optional_text(1));
  EXPECT_FALSE(stmt->column_int64(2));
  EXPECT_FALSE(stmt->column_int64(3));
  EXPECT_FALSE(stmt->column_double(3));
  EXPECT_FALSE(stmt->column_text(4));
  EXPECT_EQ(*stmt->column_int64(4), 7);
}

TEST(SqliteDb, FailuresCarrySqlitesOwnMessageAndCode) {
  TempDir dir;
  SqliteDb db = open_ok(dir / "a.db");
  EXPECT_EQ(db.last_failure(), SQLITE_OK);

  Status exec = db.exec("SELECT * FROM missing");
  ASSERT_FALSE(exec);
  EXPECT_EQ(exec.error().render(), "no such table: missing");
  EXPECT_EQ(db.last_failure(), SQLITE_ERROR);

  auto prepared = db.prepare("SELEKT 1");
  ASSERT_FALSE(prepared);
  EXPECT_TRUE(prepared.error().mentions("syntax error")) << prepared.error().render();

  ASSERT_TRUE(db.exec("CREATE TABLE t(k TEXT PRIMARY KEY, v TEXT NOT NULL)"));
  auto insert = db.prepare("INSERT INTO t VALUES(?1,?2)");
  ASSERT_TRUE(insert);
  ASSERT_TRUE(insert->bind_text(1, "k"));
  ASSERT_TRUE(insert->bind_null(2));
  Status null_value = insert->run();
  ASSERT_FALSE(null_value);
  EXPECT_EQ(null_value.error().render(), "NOT NULL constraint failed: t.v");
  EXPECT_EQ(db.last_failure(), SQLITE_CONSTRAINT);
  // The failed run left the statement ready for another try.
  ASSERT_TRUE(insert->bind_text(2, "v"));
  EXPECT_TRUE(insert->run());

  Status out_of_range = insert->bind_text(3, "x");
  ASSERT_FALSE(out_of_range);
  EXPECT_EQ(db.last_failure(), SQLITE_RANGE);
  EXPECT_FALSE(sqlite_code_is_busy(db.last_failure()));
}

TEST(SqliteDb, OpenInAMissingFolderFailsWithSqlitesMessage) {
  TempDir dir;
  auto db = SqliteDb::open(dir / "no" / "such" / "a.db");
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error().render(), "unable to open database file");
  EXPECT_FALSE(fs::exists(dir / "no"));
  // Without creation a missing file is not made.
  auto bare = SqliteDb::open(dir / "b.db", /*create=*/false);
  EXPECT_FALSE(bare);
  EXPECT_FALSE(fs::exists(dir / "b.db"));
}

TEST(SqliteDb, AFileThatIsNoDatabaseReportsNotADatabase) {
  TempDir dir;
  write_text(dir / "a.db", std::string(4096, 'x'));
  SqliteDb db = open_ok(dir / "a.db");  // nothing is read yet
  Status s = db.exec("CREATE TABLE IF NOT EXISTS t(a)");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().render(), "file is not a database");
  EXPECT_EQ(db.last_failure(), SQLITE_NOTADB);
  EXPECT_FALSE(sqlite_code_is_busy(db.last_failure()));
}

TEST(SqliteDb, AWriterHeldElsewhereIsReportedAsBusy) {
  TempDir dir;
  SqliteDb holder = open_ok(dir / "a.db");
  ASSERT_TRUE(holder.exec("PRAGMA journal_mode=WAL; CREATE TABLE t(a); BEGIN IMMEDIATE"));
  SqliteDb other = open_ok(dir / "a.db");
  ASSERT_TRUE(other.set_busy_timeout(0));
  Status s = other.exec("BEGIN IMMEDIATE");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().render(), "database is locked");
  EXPECT_EQ(other.last_failure(), SQLITE_BUSY);
  EXPECT_TRUE(sqlite_code_is_busy(other.last_failure()));
  // Readers still read beside a WAL writer.
  auto read = other.prepare("SELECT count(*) FROM t");
  ASSERT_TRUE(read);
  ASSERT_TRUE(*read->step());
  EXPECT_EQ(*read->column_int64(0), 0);
}

TEST(SqliteDb, ContentionCodesAreToldApartFromDamage) {
  for (int code : {SQLITE_BUSY, SQLITE_LOCKED, SQLITE_PROTOCOL, SQLITE_BUSY_SNAPSHOT,
                   SQLITE_LOCKED_SHAREDCACHE}) {
    EXPECT_TRUE(sqlite_code_is_busy(code)) << code;
  }
  for (int code : {SQLITE_OK, SQLITE_ERROR, SQLITE_CORRUPT, SQLITE_NOTADB, SQLITE_IOERR_READ,
                   SQLITE_READONLY, SQLITE_CANTOPEN, SQLITE_MISMATCH}) {
    EXPECT_FALSE(sqlite_code_is_busy(code)) << code;
  }
}

TEST(SqliteDb, StatementsSurviveAMoveOfTheirConnection) {
  TempDir dir;
  SqliteDb first = open_ok(dir / "a.db");
  auto stmt = first.prepare("SELECT 'kept'");
  ASSERT_TRUE(stmt);
  SqliteDb moved = std::move(first);
  ASSERT_TRUE(*stmt->step());
  EXPECT_EQ(*stmt->column_text(0), "kept");
  EXPECT_NE(moved.handle(), nullptr);
  SqliteStmt taken = std::move(*stmt);
  taken.reset();
  ASSERT_TRUE(*taken.step());
  EXPECT_EQ(*taken.column_text(0), "kept");
}

// Only contention is waited out; damage and a failing disk are not.
TEST(SqliteCodes, BusyMeansOtherConnectionsHoldOrContendForTheFile) {
  const std::vector<std::pair<int, bool>> cases = {
      {SQLITE_BUSY, true},         {SQLITE_BUSY_RECOVERY, true}, {SQLITE_BUSY_SNAPSHOT, true},
      {SQLITE_BUSY_TIMEOUT, true}, {SQLITE_LOCKED, true},        {SQLITE_LOCKED_SHAREDCACHE, true},
      {SQLITE_PROTOCOL, true},     {SQLITE_OK, false},           {SQLITE_ERROR, false},
      {SQLITE_CORRUPT, false},     {SQLITE_NOTADB, false},       {SQLITE_IOERR, false},
      {SQLITE_IOERR_LOCK, false},  {SQLITE_FULL, false},         {SQLITE_CANTOPEN, false},
      {SQLITE_READONLY, false},    {SQLITE_NOMEM, false},
  };
  for (const auto& [code, busy] : cases) {
    EXPECT_EQ(sqlite_code_is_busy(code), busy) << code << " " << sqlite3_errstr(code);
  }
}

// A second connection that finds the file held reports the code that marks
// it busy, for a read of a rollback-journal file and for a write of a WAL one.
TEST(SqliteCodes, AHeldFileIsReportedBusy) {
  TempDir dir;
  for (const char* mode : {"DELETE", "WAL"}) {
    SCOPED_TRACE(mode);
    const fs::path path = dir / (std::string(mode) + ".db");
    SqliteDb holder = open_ok(path);
    ASSERT_TRUE(holder.exec(std::string("PRAGMA journal_mode=") + mode +
                            "; CREATE TABLE t(v); BEGIN EXCLUSIVE; INSERT INTO t VALUES(1)"));
    SqliteDb other = open_ok(path);
    ASSERT_TRUE(other.set_busy_timeout(0));
    const bool wal = std::string(mode) == "WAL";
    Status s = wal ? other.exec("BEGIN IMMEDIATE") : other.exec("SELECT * FROM t");
    ASSERT_FALSE(s);
    EXPECT_TRUE(sqlite_code_is_busy(other.last_failure())) << other.last_failure();
    ASSERT_TRUE(holder.exec("COMMIT"));
  }
}

}  // namespace
}  // namespace tw
