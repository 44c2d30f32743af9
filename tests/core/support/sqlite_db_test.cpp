// The SQLite wrapper against real database files in a temporary folder.
#include "core/support/sqlite_db.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>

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

TEST(SqliteDb, AFailedOpenGivesSqlitesCode) {
  TempDir dir;
  int failure = -1;
  ASSERT_FALSE(SqliteDb::open(dir / "no" / "a.db", /*create=*/true, &failure));
  EXPECT_EQ(failure, SQLITE_CANTOPEN);
  failure = -1;
  ASSERT_FALSE(SqliteDb::open_read_only(dir / "missing.db", &failure));
  EXPECT_EQ(failure, SQLITE_CANTOPEN);
  failure = -1;
  ASSERT_TRUE(SqliteDb::open(dir / "a.db", /*create=*/true, &failure));
  EXPECT_EQ(failure, SQLITE_OK);
}

// Read as a file nobody changes: neither the write-ahead log nor its shared
// memory is made beside it, so a folder that may not be written is no
// obstacle. The name goes into a URI, so the characters that mean something
// there are tried.
TEST(SqliteDb, AnUnchangingFileIsReadWithoutCompanionsAndNeverWritten) {
  TempDir dir;
  const fs::path folder = dir / "a ?#%&=;b";
  fs::create_directories(folder);
  const fs::path path = folder / "x?.db";
  {
    SqliteDb db = open_ok(path);
    ASSERT_TRUE(
        db.exec("PRAGMA journal_mode=WAL; CREATE TABLE t(v TEXT); INSERT INTO t VALUES('kept')"));
  }
  ASSERT_FALSE(fs::exists(path.string() + "-wal"));
  auto db = SqliteDb::open_unchanging(path);
  ASSERT_TRUE(db) << db.error().render();
  auto read = db->prepare("SELECT v FROM t");
  ASSERT_TRUE(read) << read.error().render();
  ASSERT_TRUE(*read->step());
  EXPECT_EQ(*read->column_text(0), "kept");
  Status write = db->exec("INSERT INTO t VALUES('new')");
  ASSERT_FALSE(write);
  EXPECT_TRUE(sqlite_code_is_unwritable(db->last_failure())) << db->last_failure();
  for (const char* companion : {"-wal", "-shm", "-journal"}) {
    EXPECT_FALSE(fs::exists(path.string() + companion)) << companion;
  }

  // A link is not followed.
  fs::create_symlink(path, dir / "link.db");
  int failure = 0;
  auto linked = SqliteDb::open_unchanging(dir / "link.db", &failure);
  EXPECT_FALSE(linked && linked->exec("SELECT * FROM t"));
  EXPECT_EQ(linked ? linked->last_failure() : failure, SQLITE_CANTOPEN);
}

// The copy holds what readers of the file see, the write-ahead log's
// committed pages included, in the file's own page size; changing it leaves
// the file alone.
TEST(SqliteDb, ACopyInMemoryHoldsTheCommittedContentAndIsItsOwn) {
  TempDir dir;
  SqliteDb writer = open_ok(dir / "a.db");
  ASSERT_TRUE(
      writer.exec("PRAGMA page_size=8192; PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
                  "CREATE TABLE t(v TEXT); INSERT INTO t VALUES('one'), ('two')"));
  ASSERT_TRUE(fs::exists(dir / "a.db-wal"));
  auto source = SqliteDb::open_read_only(dir / "a.db");
  ASSERT_TRUE(source);
  auto copy = SqliteDb::open_in_memory();
  ASSERT_TRUE(copy);
  ASSERT_TRUE(source->copy_to(*copy)) << copy->last_failure();
  auto count = [](SqliteDb& db) {
    auto stmt = db.prepare("SELECT count(*) FROM t");
    EXPECT_TRUE(stmt && *stmt->step());
    return stmt ? *stmt->column_int64(0) : -1;
  };
  EXPECT_EQ(count(*copy), 2);
  ASSERT_TRUE(copy->exec("INSERT INTO t VALUES('three')"));
  EXPECT_EQ(count(*copy), 3);
  EXPECT_EQ(count(writer), 2);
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

// A write refused for want of permission, or a file that could not be
// opened, may still be read; a value of another type is the reader's own
// finding. Neither is contention or damage.
TEST(SqliteCodes, UnwritableAndWrongTypeAreToldApart) {
  struct Case {
    int code;
    bool unwritable;
    bool wrong_type;
  };
  const Case cases[] = {
      {SQLITE_READONLY, true, false},
      {SQLITE_READONLY_DIRECTORY, true, false},
      {SQLITE_READONLY_CANTINIT, true, false},
      {SQLITE_PERM, true, false},
      {SQLITE_CANTOPEN, true, false},
      {SQLITE_CANTOPEN_ISDIR, true, false},
      {SQLITE_MISMATCH, false, true},
      {SQLITE_OK, false, false},
      {SQLITE_BUSY, false, false},
      {SQLITE_CORRUPT, false, false},
      {SQLITE_NOTADB, false, false},
      {SQLITE_FULL, false, false},
      {SQLITE_IOERR, false, false},
      {SQLITE_ERROR, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sqlite_code_is_unwritable(c.code), c.unwritable) << c.code;
    EXPECT_EQ(sqlite_code_is_wrong_type(c.code), c.wrong_type) << c.code;
    if (c.unwritable || c.wrong_type) {
      EXPECT_FALSE(sqlite_code_is_busy(c.code)) << c.code;
      EXPECT_FALSE(sqlite_code_is_damage(c.code)) << c.code;
    }
  }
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

int64_t count_rows(SqliteDb& db) {
  auto stmt = db.prepare("SELECT count(*) FROM t");
  EXPECT_TRUE(stmt) << stmt.error().render();
  if (!stmt) return -1;
  auto row = stmt->step();
  EXPECT_TRUE(row && *row) << (row ? "no row" : row.error().render());
  return row && *row ? *stmt->column_int64(0) : -1;
}

// Every statement of a read sees the file as it was at the first, whatever
// another connection writes meanwhile: a write-ahead-log file takes the write
// and keeps it from the reader; a rollback-journal file makes the writer
// wait until the reader is done.
TEST(SqliteTransaction, AReadSeesOneSnapshotUntilItEnds) {
  TempDir dir;
  for (const char* mode : {"WAL", "DELETE"}) {
    SCOPED_TRACE(mode);
    const bool wal = std::string(mode) == "WAL";
    const fs::path path = dir / (std::string(mode) + ".db");
    SqliteDb reader = open_ok(path);
    ASSERT_TRUE(reader.exec(std::string("PRAGMA journal_mode=") + mode +
                            "; CREATE TABLE t(v); INSERT INTO t VALUES(1)"));
    SqliteDb writer = open_ok(path);
    ASSERT_TRUE(writer.set_busy_timeout(0));
    {
      auto read = SqliteTransaction::begin(reader, SqliteTransaction::Mode::read);
      ASSERT_TRUE(read) << read.error().render();
      EXPECT_TRUE(reader.in_transaction());
      EXPECT_EQ(count_rows(reader), 1);
      Status written = writer.exec("INSERT INTO t VALUES(2)");
      EXPECT_EQ(bool(written), wal);
      if (!wal) {
        EXPECT_TRUE(sqlite_code_is_busy(writer.last_failure())) << writer.last_failure();
      }
      EXPECT_EQ(count_rows(reader), 1);
    }
    EXPECT_FALSE(reader.in_transaction());
    if (!wal) {
      ASSERT_TRUE(writer.exec("INSERT INTO t VALUES(2)"));
    }
    EXPECT_EQ(count_rows(reader), 2);
  }
}

// A write keeps what it wrote only when committed; on any other way out,
// after a failed statement or a failed commit too, it is rolled back, and
// the failure the caller returns is still the one last reported.
TEST(SqliteTransaction, AWriteIsRolledBackOnEveryWayOutButACommit) {
  TempDir dir;
  struct Case {
    const char* name;
    std::function<Status(SqliteDb&, SqliteTransaction&)> body;
    int64_t rows;
    int failure;
  };
  const Case cases[] = {
      {"committed", [](SqliteDb&, SqliteTransaction& tx) { return tx.commit(); }, 1, SQLITE_OK},
      {"dropped", [](SqliteDb&, SqliteTransaction&) { return ok(); }, 0, SQLITE_OK},
      {"rolled back", [](SqliteDb&, SqliteTransaction& tx) { return tx.rollback(); }, 0, SQLITE_OK},
      {"a statement failed",
       [](SqliteDb& db, SqliteTransaction&) { return db.exec("INSERT INTO missing VALUES(1)"); }, 0,
       SQLITE_ERROR},
      // A deferred foreign key is checked at COMMIT, which then fails and
      // leaves the transaction open.
      {"the commit failed",
       [](SqliteDb& db, SqliteTransaction& tx) {
         Status s = db.exec("INSERT INTO child VALUES(7)");
         return s ? tx.commit() : s;
       },
       0, SQLITE_CONSTRAINT},
      // A full file ends the transaction within SQLite already.
      {"the file filled up",
       [](SqliteDb& db, SqliteTransaction&) {
         Status s = db.exec("PRAGMA max_page_count=1");
         return s ? db.exec("INSERT INTO t VALUES(zeroblob(100000))") : s;
       },
       0, SQLITE_FULL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir / (std::string(c.name) + ".db");
    SqliteDb db = open_ok(path);
    ASSERT_TRUE(
        db.exec("PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON; CREATE TABLE t(v);"
                "CREATE TABLE parent(id INTEGER PRIMARY KEY);"
                "CREATE TABLE child(p REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED)"));
    Status ended = ok();
    {
      auto tx = SqliteTransaction::begin(db, SqliteTransaction::Mode::write);
      ASSERT_TRUE(tx) << tx.error().render();
      ASSERT_TRUE(db.exec("INSERT INTO t VALUES(1)"));
      ended = c.body(db, *tx);
    }
    EXPECT_EQ(bool(ended), c.failure == SQLITE_OK) << (ended ? "" : ended.error().render());
    EXPECT_FALSE(db.in_transaction());
    EXPECT_EQ(db.last_failure(), c.failure);
    EXPECT_EQ(count_rows(db), c.rows);
    SqliteDb other = open_ok(path);
    EXPECT_EQ(count_rows(other), c.rows);
  }
}

// A write takes the write lock as it begins, so a second writer is turned
// away at its own begin, while a read still begins beside it; a transaction
// that could not begin leaves nothing to end.
TEST(SqliteTransaction, AWriteHoldsTheLockFromItsBeginning) {
  TempDir dir;
  SqliteDb first = open_ok(dir / "a.db");
  ASSERT_TRUE(first.exec("PRAGMA journal_mode=WAL; CREATE TABLE t(v)"));
  SqliteDb second = open_ok(dir / "a.db");
  ASSERT_TRUE(second.set_busy_timeout(0));
  auto held = SqliteTransaction::begin(first, SqliteTransaction::Mode::write);
  ASSERT_TRUE(held) << held.error().render();

  auto refused = SqliteTransaction::begin(second, SqliteTransaction::Mode::write);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().render(), "database is locked");
  EXPECT_TRUE(sqlite_code_is_busy(second.last_failure()));
  EXPECT_FALSE(second.in_transaction());
  {
    auto read = SqliteTransaction::begin(second, SqliteTransaction::Mode::read);
    ASSERT_TRUE(read) << read.error().render();
    EXPECT_EQ(count_rows(second), 0);
  }
  // One transaction at a time on a connection.
  auto nested = SqliteTransaction::begin(first, SqliteTransaction::Mode::read);
  ASSERT_FALSE(nested);
  EXPECT_TRUE(first.in_transaction());

  // Moved, it is ended once, by its last owner; its connection may move too.
  SqliteTransaction moved = std::move(*held);
  SqliteDb first_moved = std::move(first);
  ASSERT_TRUE(first_moved.exec("INSERT INTO t VALUES(1)"));
  ASSERT_TRUE(moved.commit());
  EXPECT_FALSE(first_moved.in_transaction());
  EXPECT_EQ(count_rows(second), 1);
}

}  // namespace
}  // namespace tw
