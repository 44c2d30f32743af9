// The version index cache against a real vault, real Fossil and real SQLite
// files in an isolated sandbox.
#include "core/history/index_cache.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "core/fossil/fossil_commands.h"
#include "core/fossil/fossil_queries.h"
#include "core/history/index_reader.h"
#include "core/record/record.h"
#include "core/vault/vault_key.h"
#include "support/private_mounts.h"
#include "support/synced_index.h"
#include "support/test_support.h"
#include "support/vault_fixture.h"

namespace tw {
namespace {

using test::read_text;
using test::write_script;
using test::write_text;

// Runs `sql` on its own connection to `db`, as another program would.
void raw_exec(const fs::path& db, const std::string& sql) {
  // Opened with create=false, so a mistyped or missing file fails the assertion instead of
  // silently becoming a new empty database; an ASSERT here returns only from this helper, so
  // callers go on after a failed step.
  auto conn = SqliteDb::open(db, /*create=*/false);
  ASSERT_TRUE(conn) << conn.error().render();
  Status s = conn->exec(sql);
  ASSERT_TRUE(s) << s.error().render();
}

// Every row of a single-column text query on its own connection.
std::vector<std::string> raw_rows(const fs::path& db, const std::string& sql) {
  // Failures are EXPECTs rather than ASSERTs because the helper returns a value; on any failure it
  // hands back what it gathered so far, so the caller's comparison still fails visibly.
  std::vector<std::string> out;
  auto conn = SqliteDb::open(db, /*create=*/false);
  EXPECT_TRUE(conn) << conn.error().render();
  if (!conn) return out;
  auto stmt = conn->prepare(sql);
  EXPECT_TRUE(stmt) << stmt.error().render();
  if (!stmt) return out;
  while (true) {
    auto more = stmt->step();
    EXPECT_TRUE(more) << more.error().render();
    // step() yields true while a row is ready, false once the rows run out and an error on
    // failure; both of the last two end the loop.
    if (!more || !*more) break;
    // Only column 0 is read, so every query given here must produce exactly one text column per
    // row.
    out.push_back(*stmt->column_text(0));
  }
  return out;
}

// The whole content of both tables, every value quoted.
std::vector<std::string> dump(const fs::path& db) {
  // quote() keeps NULL apart from the text 'NULL' and an integer apart from its text form, so a
  // row whose counts went missing or changed storage class still differs between two dumps;
  // ordering by key and uuid makes dumps of equal content compare equal.
  auto rows = raw_rows(db,
                       "SELECT quote(key)||' '||quote(uuid)||' '||quote(mtime)||' '||quote(epoch)"
                       "||' '||quote(mid)||' '||quote(name)||' '||quote(hidden)||' '||"
                       "quote(comment)||' '||quote(added)||' '||quote(removed) FROM versions "
                       "ORDER BY key, uuid");
  // The meta rows follow the version rows in the same vector, so comparing dumps also catches a
  // changed schema version, watermark or repo_mark.
  for (auto& m : raw_rows(db, "SELECT key||'='||value FROM meta ORDER BY key")) rows.push_back(m);
  return rows;
}

// A seeded mt19937 gives the same bytes for the same seed on every run, so a failure of the
// garbage-file test repeats exactly.
std::string random_bytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string out(n, '\0');
  // Each draw keeps only its low eight bits, one byte per character.
  for (char& c : out) c = static_cast<char>(gen() & 0xff);
  return out;
}

// Every test gets a fresh vault from the fixture; the helpers below record versions, sync the
// index cache and watch which Fossil commands the sync runs.
class IndexCacheTest : public test::VaultFixture {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(VaultFixture::SetUp());
    // A minimum interval of zero lets back-to-back records in one test each produce a new version
    // instead of being held back.
    write_text(paths_.config, "[record]\nmin_interval_sec = 0\n");
  }

  // Writes `text` to docs/`name`, records it and returns the document's key.
  std::string record(const std::string& name, const std::string& text,
                     const std::optional<std::string>& note = std::nullopt) {
    // The document lives under docs_, and its vault key, not its path, names it in the index.
    const fs::path doc = docs_ / name;
    auto made = write_and_record(doc, text, note);
    EXPECT_TRUE(made) << made.error().render();
    // A false result means the recorder found nothing new; every call in these tests must add a
    // version.
    EXPECT_TRUE(made && *made) << "no new version of " << name;
    // The counts here are the cache's own, read through Fossil: the
    // recorder's notes would spare those reads.
    fs::remove(line_count_notes_path(paths_));
    // Both lookups are dereferenced unchecked: the document was just written inside the vault, so
    // both are expected to succeed.
    return *vault_key(paths_, *abs_path(doc));
  }

  // Check-in ids of `key`, oldest first.
  std::vector<std::string> uuids(const std::string& key) {
    // history() lists newest first, so walking it backward makes ids[0] the oldest version; tests
    // pick versions by this order.
    const auto rows = history(key);
    std::vector<std::string> out;
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) out.push_back(it->uuid);
    return out;
  }

  // Syncs the index with the repository and returns the open connection; tests that only need the
  // sync to have happened hold it in a block so it closes before the next step.
  SqliteDb sync_ok() {
    auto db = test::synced_index(paths_);
    EXPECT_TRUE(db) << db.error().render();
    return std::move(*db);
  }

  // (added, removed) of every version of `key`, oldest first.
  std::vector<std::pair<int64_t, int64_t>> counts(SqliteDb& db, const std::string& key) {
    // index_versions lists newest first, as versions[0] is the newest elsewhere in these tests;
    // reversing gives oldest first, the same order as uuids().
    auto versions = index_versions(db, key);
    EXPECT_TRUE(versions) << versions.error().render();
    std::vector<std::pair<int64_t, int64_t>> out;
    if (versions) {
      for (auto it = versions->rbegin(); it != versions->rend(); ++it) {
        out.emplace_back(it->added, it->removed);
      }
    }
    return out;
  }

  // All three watermark rows must equal the repository's values; index_meta_get_int gives -1 for a
  // missing or non-numeric row, so a lost row fails here too.
  void expect_watermarks(SqliteDb& db, const FossilWatermark& wm) {
    EXPECT_EQ(*index_meta_get_int(db, "wm_event_count"), wm.event_count);
    EXPECT_EQ(*index_meta_get_int(db, "wm_max_objid"), wm.max_objid);
    EXPECT_EQ(*index_meta_get_int(db, "wm_tagxref"), wm.tagxref_count);
  }

  // Reads the watermark directly from the repository file, independent of the cache under test.
  FossilWatermark watermark() {
    auto repo = RepositoryDb::open(paths_);
    EXPECT_TRUE(repo) << repo.error().render();
    // On failure the error is recorded and a default watermark comes back, so the comparison that
    // follows fails instead of crashing.
    if (!repo) return FossilWatermark{};
    auto wm = repo->watermark();
    EXPECT_TRUE(wm) << wm.error().render();
    return wm ? *wm : FossilWatermark{};
  }

  // A Fossil that runs `case_lines` (shell `case "$*"` arms) before the real one.
  void use_fossil_wrapper(const std::string& case_lines) {
    // The script appends its full argument string to fossil.log before the case arms run; an arm
    // that exits ends the call, otherwise exec hands every argument to the real fossil, so an
    // empty case_lines only logs.
    const fs::path script = sb_.root() / "fossil-wrapper";
    write_script(script, "printf '%s\\n' \"$*\" >>'" + (sb_.root() / "fossil.log").string() +
                             "'\ncase \"$*\" in\n" + case_lines + "\nesac\nexec fossil \"$@\"\n");
    // From here on the program runs the script in place of fossil, for the rest of the test or
    // until the variable is unset.
    sb_.env().set("TARNWICK_FOSSIL", script.string());
  }

  std::vector<std::string> fossil_log() {
    std::vector<std::string> lines;
    // No log file means no Fossil ran since the wrapper was set, which tests that forbid any run
    // expect as an empty vector.
    if (!fs::exists(sb_.root() / "fossil.log")) return lines;
    std::istringstream in(read_text(sb_.root() / "fossil.log"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
};

TEST_F(IndexCacheTest, AFreshCacheIsFilledCountedAndGetsTheWatermarks) {
  const std::string a = record("a.md", "one\n", "first");
  record("a.md", "one\ntwo\n");
  record("a.md", "zero\ntwo\n");
  const std::string b = record("b.txt", "x\ny\nz");
  record("b.txt", "x\ny\nz\n");  // a line feed after a last line that had none
  // Recording alone does not create the index: the first sync does.
  ASSERT_FALSE(fs::exists(paths_.index));

  SqliteDb db = sync_ok();
  EXPECT_TRUE(fs::exists(paths_.index));
  // A newly made cache is stamped with schema version 1.
  EXPECT_EQ(*index_meta_get(db, "schema_version"), "1");
  expect_watermarks(db, watermark());
  // Counts between consecutive texts: "one" adds 1 line, {1,0}; "one\ntwo" adds "two", {1,0};
  // "zero\ntwo" replaces "one" with "zero", one added and one removed, {1,1}.
  EXPECT_EQ(counts(db, a), (std::vector<std::pair<int64_t, int64_t>>{{1, 0}, {1, 0}, {1, 1}}));
  // "x\ny\nz" has three lines, {3,0}; adding the final line feed turns the last line "z" into
  // "z\n", counted as one removed and one added, {1,1}.
  EXPECT_EQ(counts(db, b), (std::vector<std::pair<int64_t, int64_t>>{{3, 0}, {1, 1}}));
  EXPECT_TRUE(raw_rows(paths_.index,
                       "SELECT key FROM versions WHERE added IS NULL OR removed "
                       "IS NULL")
                  .empty());
  // The sync leaves the cache in WAL mode.
  EXPECT_EQ(raw_rows(paths_.index, "PRAGMA journal_mode"), std::vector<std::string>{"wal"});

  auto versions = *index_versions(db, a);
  ASSERT_EQ(versions.size(), 3u);
  const std::vector<std::string> ids = uuids(a);
  // index_versions runs newest first and uuids() oldest first, so the two lists meet reversed:
  // versions[0] is ids[2].
  EXPECT_EQ(versions[0].uuid, ids[2]);
  EXPECT_EQ(versions[2].uuid, ids[0]);
  // A note given to record() follows the "[manual] key" comment on its own line; the later records
  // had none.
  EXPECT_EQ(versions[2].comment, "[manual] " + a + "\nfirst");
  EXPECT_EQ(versions[0].comment, "[manual] " + a);
  EXPECT_EQ(versions[0].name, std::nullopt);
  EXPECT_FALSE(versions[0].hidden);
  EXPECT_GE(versions[0].epoch, versions[2].epoch);
  // epoch holds wall-clock seconds, so it must be a large positive value and never increases
  // backward in time; a zero or a row id would fail.
  EXPECT_GT(versions[2].epoch, 1600000000);

  auto files = *index_file_list(db);
  ASSERT_EQ(files.size(), 2u);
  for (const IndexFileRow& f : files) {
    // No version is hidden yet, so for each file visible equals versions.
    EXPECT_EQ(f.versions, f.key == a ? 3u : 2u);
    EXPECT_EQ(f.visible, f.versions);
  }
}

TEST_F(IndexCacheTest, ASecondSyncWithoutChangesWritesNothing) {
  const std::string a = record("a.md", "one\n");
  record("a.md", "two\n");
  { SqliteDb first = sync_ok(); }
  // The dump taken after the first sync is what the second must leave untouched.
  const auto before = dump(paths_.index);

  // The empty wrapper only logs, so fossil_log() shows whether the second sync ran Fossil at all.
  use_fossil_wrapper("");
  SqliteDb db = sync_ok();
  // The schema version is current: this connection changes nothing.
  EXPECT_EQ(sqlite3_total_changes(db.handle()), 0);
  // Content is byte for byte the same after the second sync, matching the zero total_changes
  // above.
  EXPECT_EQ(dump(paths_.index), before);
  // The watermarks come straight from the repository file: no Fossil run.
  EXPECT_EQ(fossil_log(), std::vector<std::string>{});
}

TEST_F(IndexCacheTest, ACurrentCacheOfAnUnwrittenRepositoryIsReadWithoutOpeningIt) {
  const std::string a = record("a.md", "one\n");
  { SqliteDb first = sync_ok(); }
  // The repository's pages are ruined in place, its header, size and time
  // kept: only a reader that opens it can notice.
  struct stat before {};
  // The size and times read here are restored after the damage, so the file looks as before to
  // anything that only stats it.
  ASSERT_EQ(::stat(paths_.repo.c_str(), &before), 0);
  {
    // Everything after the first 100 bytes, SQLite's file header, is overwritten with zeros, so
    // any connection that reads a page meets a broken database.
    std::fstream repo(paths_.repo, std::ios::in | std::ios::out | std::ios::binary);
    repo.seekp(100);
    const std::string zeros(static_cast<size_t>(before.st_size) - 100, '\0');
    repo.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
  }
  const timespec times[2] = {before.st_atim, before.st_mtim};
  // Restoring access and modify times leaves header, size and time all as they were.
  ASSERT_EQ(::utimensat(AT_FDCWD, paths_.repo.c_str(), times, 0), 0);
  {
    SqliteDb db = sync_ok();
    // The sync still succeeds with the old counts: repository_mark matched the cached mark, so the
    // repository was never opened.
    EXPECT_EQ(counts(db, a), (std::vector<std::pair<int64_t, int64_t>>{{1, 0}}));
  }
  // A journal beside it may hold a write under way: the repository is read.
  write_text(fs::path(paths_.repo.string() + "-journal"), "");
  // With a journal present repository_mark gives nothing, so the sync must open the ruined
  // repository, and that read fails.
  EXPECT_FALSE(test::synced_index(paths_));
}

TEST_F(IndexCacheTest, ARepositoryWriteThatMovesNoWatermarkOnlyRenewsTheMark) {
  record("a.md", "one\n");
  { SqliteDb first = sync_ok(); }
  const std::vector<std::string> before = dump(paths_.index);
  // A config row is a repository write that adds no event, object or tag: SQLite's change counter
  // in the header moves, but no watermark does.
  raw_exec(paths_.repo, "REPLACE INTO config(name,value,mtime) VALUES('tw-test','x',0)");
  { SqliteDb second = sync_ok(); }
  const std::vector<std::string> after = dump(paths_.index);
  // The second sync must neither add nor remove a row, version or meta.
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i) {
    // Only the repo_mark meta row may differ; every version row and every watermark stays.
    if (after[i].starts_with("repo_mark=")) {
      EXPECT_NE(after[i], before[i]);
    } else {
      EXPECT_EQ(after[i], before[i]);
    }
  }
  { SqliteDb third = sync_ok(); }
  // A third sync finds the renewed mark equal to the repository's and writes nothing.
  EXPECT_EQ(dump(paths_.index), after);
}

TEST_F(IndexCacheTest, NamingAndHidingUpdateTheRowsAndKeepTheirCounts) {
  const std::string a = record("a.md", "one\n");
  record("a.md", "two\n");
  { SqliteDb first = sync_ok(); }
  // Counts no Fossil text could give: a recomputation would show.
  raw_exec(paths_.index, "UPDATE versions SET added=100, removed=200");
  // ids[0] is the older version, ids[1] the newer.
  const auto ids = uuids(a);
  // The older version gets a name through the prefixed tag form, the newer one is hidden through
  // the raw tag.
  ASSERT_TRUE(fossil_tag_add(paths_.checkout, TagForm::prefixed, "ombrel-name", ids[0],
                             std::string("draft one")));
  ASSERT_TRUE(fossil_tag_add(paths_.checkout, TagForm::raw, "hidden", ids[1], std::nullopt));

  // The empty wrapper logs every Fossil call of the sync, checked below for text reads.
  use_fossil_wrapper("");
  SqliteDb db = sync_ok();
  auto versions = *index_versions(db, a);
  ASSERT_EQ(versions.size(), 2u);
  // versions is newest first: versions[1] is ids[0], the named one, and versions[0] is ids[1], the
  // hidden one.
  EXPECT_EQ(versions[1].name, "draft one");
  EXPECT_FALSE(versions[1].hidden);
  EXPECT_EQ(versions[0].name, std::nullopt);
  EXPECT_TRUE(versions[0].hidden);
  for (const IndexVersion& v : versions) {
    // The planted counts survive: a tag change renews names and hidden flags but never recomputes
    // counts from the texts.
    EXPECT_EQ(v.added, 100);
    EXPECT_EQ(v.removed, 200);
  }
  expect_watermarks(db, watermark());
  // No "cat" call ran, so no file text was fetched for this sync.
  for (const std::string& line : fossil_log()) EXPECT_FALSE(line.starts_with("cat ")) << line;
  auto files = *index_file_list(db);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].versions, 2u);
  // The hidden version still counts in versions but not in visible: 2 and 1.
  EXPECT_EQ(files[0].visible, 1u);
}

// Each parameter is a schema_version text that must not be read as the current version, so the
// cache is dropped and rebuilt.
class IndexCacheSchemaVersionTest : public IndexCacheTest,
                                    public testing::WithParamInterface<std::string> {};

TEST_P(IndexCacheSchemaVersionTest, AnotherSchemaVersionDropsBothTablesAndRebuilds) {
  const std::string a = record("a.md", "one\n");
  { SqliteDb first = sync_ok(); }
  // Plants a fake count, a stray meta row and the parameter as schema version; a rebuild must drop
  // all three.
  raw_exec(paths_.index,
           "UPDATE versions SET added=100; INSERT INTO meta VALUES('extra','1');"
           "UPDATE meta SET value='" +
               GetParam() + "' WHERE key='schema_version'");

  {
    // Opening alone, before any sync, already drops both tables: versions is empty and meta holds
    // only the fresh schema version.
    auto db = open_index(paths_.index);
    ASSERT_TRUE(db) << db.error().render();
    EXPECT_EQ(raw_rows(paths_.index, "SELECT key FROM versions"), std::vector<std::string>{});
    EXPECT_EQ(raw_rows(paths_.index, "SELECT key||'='||value FROM meta"),
              std::vector<std::string>{"schema_version=1"});
  }
  // The following sync refills the rows from the repository, with the real count {1,0}.
  SqliteDb db = sync_ok();
  EXPECT_EQ(counts(db, a), (std::vector<std::pair<int64_t, int64_t>>{{1, 0}}));
  expect_watermarks(db, watermark());
}

// Each value fails as a 1: another number, empty, not a number, zero, negative, a decimal, or a
// space on either side.
INSTANTIATE_TEST_SUITE_P(Rebuilt, IndexCacheSchemaVersionTest,
                         testing::Values("2", "", "x", "0", "-1", "1.0", " 1", "1 "));

class IndexCacheSchemaAcceptedTest : public IndexCacheTest,
                                     public testing::WithParamInterface<std::string> {};

// Each parameter is a decimal text of the integer 1 under the meta reader's rules: an optional
// sign and leading zeros are allowed.
TEST_P(IndexCacheSchemaAcceptedTest, OneWrittenOtherwiseIsKeptAndRewritten) {
  record("a.md", "one\n");
  { SqliteDb first = sync_ok(); }
  raw_exec(paths_.index, "UPDATE meta SET value='" + GetParam() + "' WHERE key='schema_version'");
  const auto rows = raw_rows(paths_.index, "SELECT uuid FROM versions");

  auto db = open_index(paths_.index);
  ASSERT_TRUE(db) << db.error().render();
  // The rows are kept: no rebuild happened.
  EXPECT_EQ(raw_rows(paths_.index, "SELECT uuid FROM versions"), rows);
  EXPECT_EQ(*index_meta_get(*db, "schema_version"), "1");
  // The text is rewritten as "1" and the watermarks are kept, so no further full read is needed.
  expect_watermarks(*db, watermark());
}

// "+1", "001" and "+0001" all parse as 1, unlike the values that forced a rebuild.
INSTANTIATE_TEST_SUITE_P(Accepted, IndexCacheSchemaAcceptedTest,
                         testing::Values("1", "+1", "001", "+0001"));

TEST(IndexCacheMeta, IntegersAreDecimalWithAnOptionalSignElseMinusOne) {
  test::TempDir dir;
  auto db = open_index(dir / "index.db");
  ASSERT_TRUE(db) << db.error().render();
  // A missing key gives nullopt as text and -1 as integer.
  EXPECT_EQ(*index_meta_get(*db, "missing"), std::nullopt);
  EXPECT_EQ(*index_meta_get_int(*db, "missing"), -1);
  // Only ASCII digits after at most one sign parse; whitespace, a second sign, hex, exponents,
  // decimals, other scripts and anything past int64 give -1: 9223372036854775808 is INT64_MAX + 1,
  // so it gives -1 while INT64_MIN itself parses.
  const std::pair<std::string, int64_t> cases[] = {
      {"0", 0},
      {"42", 42},
      {"+5", 5},
      {"-7", -7},
      {"007", 7},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", -1},
      {"", -1},
      {"+", -1},
      {"-", -1},
      {"+-5", -1},
      {"--5", -1},
      {" 5", -1},
      {"5 ", -1},
      {"5\n", -1},
      {"0x10", -1},
      {"1e3", -1},
      {"1.0", -1},
      {"abc", -1},
      {"\xef\xbc\x95", -1},  // a full-width digit is no ASCII digit
  };
  // An upsert, so each case replaces the value of the single row 'k'.
  auto write = db->prepare(
      "INSERT INTO meta(key,value) VALUES('k',?1) ON CONFLICT(key) DO UPDATE SET "
      "value=excluded.value");
  ASSERT_TRUE(write);
  for (const auto& [text, value] : cases) {
    ASSERT_TRUE(write->bind_text(1, text));
    ASSERT_TRUE(write->run());
    // The text comes back byte for byte, whatever index_meta_get_int makes of it.
    EXPECT_EQ(*index_meta_get(*db, "k"), text);
    EXPECT_EQ(*index_meta_get_int(*db, "k"), value) << text;
  }
  // Another storage class is an error, not a number and not an abort.
  ASSERT_TRUE(db->exec("UPDATE meta SET value=x'31' WHERE key='k'"));
  // x'31' is a BLOB, so both readers report an error instead of reading it as text.
  EXPECT_FALSE(index_meta_get(*db, "k"));
  EXPECT_FALSE(index_meta_get_int(*db, "k"));
}

TEST_F(IndexCacheTest, AWatermarkThatIsNoNumberLeadsToAFullSync) {
  // Two documents, so the deleted row of a stands apart from b's row that stays.
  const std::string a = record("a.md", "one\n");
  record("b.md", "two\n");
  { SqliteDb first = sync_ok(); }
  const auto before = dump(paths_.index);
  // A missing row comes back only when the repository is read again.
  raw_exec(paths_.index, "DELETE FROM versions WHERE key='" + a +
                             "'; UPDATE meta SET value='many' WHERE key='wm_max_objid'");

  SqliteDb db = sync_ok();
  // The full read brought back the deleted row and a numeric wm_max_objid, so the dump equals the
  // one before.
  EXPECT_EQ(dump(paths_.index), before);
  EXPECT_EQ(counts(db, a), (std::vector<std::pair<int64_t, int64_t>>{{1, 0}}));
}

TEST_F(IndexCacheTest, AGarbageFileIsReplacedSilently) {
  const std::string a = record("a.md", "one\n");
  // Fixed-seed bytes replace the database and its WAL and shared-memory files; the sync must
  // discard all three and rebuild without reporting an error.
  write_text(paths_.index, random_bytes(16384, 1));
  write_text(fs::path(paths_.index.string() + "-wal"), random_bytes(4096, 2));
  write_text(fs::path(paths_.index.string() + "-shm"), random_bytes(32768, 3));

  SqliteDb db = sync_ok();
  EXPECT_EQ(counts(db, a), (std::vector<std::pair<int64_t, int64_t>>{{1, 0}}));
  expect_watermarks(db, watermark());
}

TEST_F(IndexCacheTest, AForeignDatabaseThatFailsTheSchemaCheckIsReplaced) {
  const std::string a = record("a.md", "one\n");
  {
    // A database the cache did not make, holding a versions table of another shape.
    auto other = SqliteDb::open(paths_.index);
    ASSERT_TRUE(other);
    // The index cannot be created over a table without these columns.
    ASSERT_TRUE(other->exec("CREATE TABLE versions(x); INSERT INTO versions VALUES(1)"));
  }
  // The foreign versions table lacks the cache's columns, so the schema check fails and the file
  // is replaced, its row lost.
  SqliteDb db = sync_ok();
  EXPECT_EQ(counts(db, a), (std::vector<std::pair<int64_t, int64_t>>{{1, 0}}));
}

TEST_F(IndexCacheTest, AMetaTableOfAnotherShapeIsReplaced) {
  const std::string a = record("a.md", "one\n");
  {
    auto other = SqliteDb::open(paths_.index);
    ASSERT_TRUE(other);
    // A meta table with a name column only; the cache cannot use it, so the file is rebuilt.
    ASSERT_TRUE(other->exec("CREATE TABLE meta(name TEXT)"));
  }
  // The rebuilt cache holds the real count of the one version.
  SqliteDb db = sync_ok();
  EXPECT_EQ(counts(db, a), (std::vector<std::pair<int64_t, int64_t>>{{1, 0}}));
}

TEST_F(IndexCacheTest, AWalCacheHeldByAnotherWriterIsAnErrorAndStaysInPlace) {
  // SQLite's wait for the holder runs out in 0.1 s instead of 5 s.
  sb_.env().set("TARNWICK_SQLITE_BUSY_MS", "100");
  // Two records with a sync between, so the second sync has a new version to write.
  record("a.md", "one\n");
  { SqliteDb first = sync_ok(); }
  record("a.md", "two\n");
  const auto before = dump(paths_.index);

  // holder is a second connection on the same cache file, as another program would have.
  auto holder = SqliteDb::open(paths_.index, /*create=*/false);
  ASSERT_TRUE(holder);
  // BEGIN EXCLUSIVE takes the write lock and keeps it until the ROLLBACK below.
  ASSERT_TRUE(holder->exec("BEGIN EXCLUSIVE; INSERT INTO meta VALUES('held','1')"));
  // The sync waits the 100 ms busy time, then reports the lock and must not treat the locked cache
  // as damaged.
  auto db = test::synced_index(paths_);
  ASSERT_FALSE(db);
  EXPECT_TRUE(db.error().mentions("database is locked")) << db.error().render();
  // The damage wording must be absent, since a cache called damaged would be deleted and rebuilt
  // under the holder.
  EXPECT_FALSE(db.error().mentions("损坏")) << db.error().render();
  ASSERT_TRUE(holder->exec("ROLLBACK"));
  // After the rollback the cache equals the earlier dump: neither the holder's row nor the sync's
  // new version landed.
  EXPECT_EQ(dump(paths_.index), before);
}

TEST_F(IndexCacheTest, ALockedRollbackJournalCacheIsAnErrorAndIsNotDeleted) {
  // SQLite's wait for the holder runs out in 0.1 s instead of 5 s.
  sb_.env().set("TARNWICK_SQLITE_BUSY_MS", "100");
  record("a.md", "one\n");
  // The file is new and was never synced, so it is still in rollback-journal mode.
  auto holder = SqliteDb::open(paths_.index);
  ASSERT_TRUE(holder);
  // Not yet in WAL mode: the exclusive lock keeps even readers out.
  ASSERT_TRUE(
      holder->exec("CREATE TABLE keep(v TEXT); BEGIN EXCLUSIVE; "
                   "INSERT INTO keep VALUES('mine')"));
  // The exclusive lock keeps even the sync's first read out, so it fails with the lock error.
  auto db = test::synced_index(paths_);
  ASSERT_FALSE(db);
  EXPECT_TRUE(db.error().mentions("database is locked")) << db.error().render();
  EXPECT_FALSE(db.error().mentions("损坏")) << db.error().render();
  ASSERT_TRUE(holder->exec("COMMIT"));
  // The committed row is still there, so the file was neither deleted nor rebuilt.
  EXPECT_EQ(raw_rows(paths_.index, "SELECT v FROM keep"), std::vector<std::string>{"mine"});
}

TEST_F(IndexCacheTest, AFailedRepositoryQueryLeavesTheCacheExactlyAsItWas) {
  const std::string a = record("a.md", "one\n");
  record("b.md", "one\n");
  { SqliteDb first = sync_ok(); }
  record("a.md", "two\n");
  const auto before = dump(paths_.index);

  // A repository whose rows cannot be read, while its watermarks can.
  raw_exec(paths_.repo, "ALTER TABLE mlink RENAME TO mlink_gone");
  // With mlink renamed, the row query fails after the sync has decided to read the new version.
  auto failed = test::synced_index(paths_);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().mentions("no such table: mlink")) << failed.error().render();
  // The cache keeps every row and meta value, watermarks included, so the next sync still sees the
  // new version as unread.
  EXPECT_EQ(dump(paths_.index), before);

  // After the rename back, the new version of a, "one" to "two", is read as {1,1}.
  raw_exec(paths_.repo, "ALTER TABLE mlink_gone RENAME TO mlink");
  SqliteDb db = sync_ok();
  EXPECT_EQ(counts(db, a), (std::vector<std::pair<int64_t, int64_t>>{{1, 0}, {1, 1}}));
}

// A writer killed inside a transaction that had already written pages into
// the repository leaves a hot journal behind, as a killed Fossil commit does.
void leave_hot_journal(const fs::path& repo) {
  // The writer runs in a child process, so its death does not end the test.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto db = SqliteDb::open(repo, /*create=*/false);
    // A tiny page cache spills the changed pages into the file before commit.
    if (!db || !db->exec("PRAGMA cache_size=2; BEGIN; CREATE TABLE junk(x); INSERT INTO junk "
                         "SELECT randomblob(2000) FROM (WITH RECURSIVE c(i) AS (SELECT 1 UNION "
                         "ALL SELECT i+1 FROM c WHERE i<500) SELECT i FROM c)")) {
      // Exit code 1 marks a failed open or statement, which the parent's check below rejects.
      _exit(1);
    }
    _exit(0);  // no commit, no rollback
  }
  int status = 0;
  // Waits for the child, so the journal check sees its final state.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The journal left behind marks the repository as written mid-transaction.
  ASSERT_TRUE(fs::exists(repo.string() + "-journal"));
}

TEST_F(IndexCacheTest, ACommitLeftUnfinishedByAKilledWriterIsRolledBackAndRead) {
  const std::string a = record("a.md", "one\n");
  { SqliteDb first = sync_ok(); }
  record("a.md", "two\n");
  leave_hot_journal(paths_.repo);

  // Opening the repository makes SQLite roll the hot journal back; the committed version "two" is
  // read, and the junk table never existed.
  SqliteDb db = sync_ok();
  EXPECT_EQ(counts(db, a), (std::vector<std::pair<int64_t, int64_t>>{{1, 0}, {1, 1}}));
  // The rollback removed the journal.
  EXPECT_FALSE(fs::exists(paths_.repo.string() + "-journal"));
}

TEST_F(IndexCacheTest, RowsTheRepositoryNoLongerReportsAreDeleted) {
  const std::string a = record("a.md", "one\n");
  { SqliteDb first = sync_ok(); }
  const auto kept = raw_rows(paths_.index, "SELECT uuid FROM versions");
  // Plants a row for a key the repository never had and a row of a with an unknown uuid, then sets
  // wm_tagxref to 0 so the watermarks no longer match and a full read runs.
  raw_exec(paths_.index,
           "INSERT INTO versions(key,uuid,mtime,epoch,mid,comment,added,removed) VALUES"
           "('gone/x.md','" +
               std::string(64, 'f') +
               "',1,1,1,'',3,4),"
               "('" +
               a + "','" + std::string(64, 'e') +
               "',1,1,1,'',3,4);"
               "UPDATE meta SET value='0' WHERE key='wm_tagxref'");

  SqliteDb db = sync_ok();
  // The full read deletes both planted rows, leaving exactly the original uuid.
  EXPECT_EQ(raw_rows(paths_.index, "SELECT uuid FROM versions"), kept);
  EXPECT_EQ(counts(db, a), (std::vector<std::pair<int64_t, int64_t>>{{1, 0}}));
  // The unknown key leaves the file list too, so the summary lost it.
  EXPECT_EQ(index_file_list(db)->size(), 1u);
}

TEST_F(IndexCacheTest, AVersionEqualToItsPredecessorCountsNothing) {
  const std::string a = record("a.md", "one\ntwo\n");
  // Removed from the repository and added again with the same bytes: a new
  // version whose predecessor has the same text.
  const std::string file = key_to_native_path(a);
  // The rm commit and the add commit give a two versions of the same text.
  ASSERT_TRUE(fossil_rm(paths_.checkout, file));
  ASSERT_TRUE(fossil_commit(paths_.checkout, file, "[scan] " + a, std::nullopt));
  ASSERT_TRUE(fossil_add(paths_.checkout, file));
  ASSERT_TRUE(fossil_commit(paths_.checkout, file, "[manual] " + a, std::nullopt));

  SqliteDb db = sync_ok();
  // The re-added version's predecessor has the same "one\ntwo\n", so it adds and removes nothing:
  // {0,0}.
  EXPECT_EQ(counts(db, a), (std::vector<std::pair<int64_t, int64_t>>{{2, 0}, {0, 0}}));
}

TEST_F(IndexCacheTest, KeysHoldingABarOrALineFeedAreCachedIntact) {
  // A key holding a bar and one holding a line feed must come back whole in counts and the file
  // list.
  const std::string bar = record("a|b.md", "x\n");
  const std::string lf = record("c\nd.md", "y\nz\n");
  SqliteDb db = sync_ok();
  EXPECT_EQ(counts(db, bar), (std::vector<std::pair<int64_t, int64_t>>{{1, 0}}));
  // "y\nz\n" has two lines, so {2,0}.
  EXPECT_EQ(counts(db, lf), (std::vector<std::pair<int64_t, int64_t>>{{2, 0}}));
  std::vector<std::string> keys;
  const auto files = index_file_list(db);
  ASSERT_TRUE(files) << files.error().render();
  for (const IndexFileRow& f : *files) keys.push_back(f.key);
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{bar, lf}));
}

TEST_F(IndexCacheTest, AFailedContentReadFailsTheSyncAndKeepsTheOldWatermarks) {
  const std::string a = record("a.md", "one\n");
  { SqliteDb first = sync_ok(); }
  // The watermark before the second record, which a failed sync must leave in the cache.
  const FossilWatermark old = watermark();
  record("a.md", "one\ntwo\n");
  const std::string newest = uuids(a).back();

  // The wrapper fails any call whose arguments contain "content" and then the newest uuid,
  // printing "artifact missing"; every other call reaches the real fossil.
  use_fossil_wrapper("*content*" + newest + "*) echo 'artifact missing' >&2; exit 1;;");
  auto failed = test::synced_index(paths_);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().mentions("artifact missing")) << failed.error().render();
  {
    auto db = open_index(paths_.index);
    ASSERT_TRUE(db);
    // The watermarks stay at the old values, so the next sync reads the new version again.
    expect_watermarks(*db, old);
  }
  // The rows of the failed sync stay, still without counts.
  EXPECT_EQ(raw_rows(paths_.index, "SELECT uuid FROM versions WHERE added IS NULL"),
            std::vector<std::string>{newest});

  // Without the wrapper the real fossil serves the text again.
  sb_.env().unset("TARNWICK_FOSSIL");
  SqliteDb db = sync_ok();
  // "one" to "one\ntwo" adds one line, {1,0}, filled into the row left without counts.
  EXPECT_EQ(counts(db, a), (std::vector<std::pair<int64_t, int64_t>>{{1, 0}, {1, 0}}));
  expect_watermarks(db, watermark());
}

TEST_F(IndexCacheTest, BackfillComputesOnlyMissingCountsAndWritesNothing) {
  const std::string a = record("a.md", "1\n");
  record("a.md", "1\n2\n");
  record("a.md", "1\n2\n3\n");
  record("a.md", "1\n2\n3\n4\n");
  record("b.md", "b\n");
  SqliteDb db = sync_ok();
  const auto ids = uuids(a);
  // Clears the counts of the second and third versions only; the first and fourth keep theirs.
  raw_exec(paths_.index, "UPDATE versions SET added=NULL, removed=NULL WHERE uuid IN ('" + ids[1] +
                             "','" + ids[2] + "')");

  use_fossil_wrapper("");
  // backfill_line_stats computes counts for rows lacking them and returns them as updates, one per
  // row.
  auto updates = backfill_line_stats(paths_.checkout, db);
  ASSERT_TRUE(updates) << updates.error().render();
  // Each of the two versions adds one line to its predecessor: {1,0}.
  EXPECT_EQ(*updates, (std::vector<LineStatsUpdate>{{a, ids[1], 1, 0}, {a, ids[2], 1, 0}}));
  // One Fossil run reads the texts, from the predecessor of the oldest
  // version lacking counts to the newest one lacking them: never ids[3].
  size_t reads = 0;
  for (const std::string& line : fossil_log()) {
    if (line.find("content(") != std::string::npos) {
      ++reads;
      EXPECT_EQ(line.find(ids[3]), std::string::npos) << line;
      for (size_t i = 0; i < 3; ++i) EXPECT_NE(line.find(ids[i]), std::string::npos) << i;
    }
  }
  // Exactly one content read covered all three texts.
  EXPECT_EQ(reads, 1u);
  // The two rows still lack counts: backfill returns its updates and writes nothing to the index.
  EXPECT_EQ(
      raw_rows(paths_.index, "SELECT uuid FROM versions WHERE added IS NULL ORDER BY mid").size(),
      2u);
}

TEST_F(IndexCacheTest, BackfillStartsAtThePredecessorOfTheOldestVersionLackingCounts) {
  const std::string a = record("a.md", "1\n");
  for (const char* text : {"1\n2\n", "1\n2\n3\n", "1\n2\n3\n4\n"}) record("a.md", text);
  SqliteDb db = sync_ok();
  const auto ids = uuids(a);
  // Only the newest version lacks counts.
  raw_exec(paths_.index,
           "UPDATE versions SET added=NULL, removed=NULL WHERE uuid='" + ids[3] + "'");
  use_fossil_wrapper("");
  // The predecessor of ids[3] is ids[2], so the read starts there.
  auto updates = backfill_line_stats(paths_.checkout, db);
  ASSERT_TRUE(updates) << updates.error().render();
  EXPECT_EQ(*updates, (std::vector<LineStatsUpdate>{{a, ids[3], 1, 0}}));
  for (const std::string& line : fossil_log()) {
    if (line.find("content(") == std::string::npos) continue;
    // Neither ids[0] nor ids[1] is read: nothing older than the predecessor is needed.
    EXPECT_EQ(line.find(ids[0]), std::string::npos);
    EXPECT_EQ(line.find(ids[1]), std::string::npos);
    EXPECT_NE(line.find(ids[2]), std::string::npos);
  }
}

TEST_F(IndexCacheTest, ManyVersionsAreReadInBatchesWithTheSameCounts) {
  const std::string a = record("a.md", "0\n");
  std::string text = "0\n";
  // Eleven more versions, twelve in all, each adding one line.
  for (int i = 1; i < 12; ++i) {
    text += std::to_string(i) + "\n";
    record("a.md", text);
  }
  use_fossil_wrapper("");
  SqliteDb db = sync_ok();
  // The first "0\n" adds its one line to nothing, so every version is {1,0}.
  std::vector<std::pair<int64_t, int64_t>> expected(12, {1, 0});
  EXPECT_EQ(counts(db, a), expected);
  size_t cats = 0;
  for (const std::string& line : fossil_log()) cats += line.starts_with("cat ") ? 1 : 0;
  // No Fossil cat per version: the texts come by the content query.
  EXPECT_EQ(cats, 0u);
}

TEST_F(IndexCacheTest, ThePairsOfManyDocumentsAreReadTogether) {
  std::vector<std::string> keys;
  for (const char* name : {"a.md", "b|c.md", "d.md"}) {
    // Three keys, one with a bar, each with four versions adding one line each.
    keys.push_back(record(name, "1\n"));
    for (const char* text : {"1\n2\n", "1\n2\n3\n", "1\n2\n3\n4\n"}) record(name, text);
  }
  use_fossil_wrapper("");
  SqliteDb db = sync_ok();
  for (const std::string& key : keys) {
    EXPECT_EQ(counts(db, key), (std::vector<std::pair<int64_t, int64_t>>(4, {1, 0}))) << key;
  }
  size_t reads = 0;
  for (const std::string& line : fossil_log()) reads += line.find("content(") != std::string::npos;
  // All twelve texts of the three documents come from a single content query.
  EXPECT_EQ(reads, 1u);
}

// Marks every cached row's comment: a row read again from the repository
// gets its real comment back, a row not read keeps the mark.
void mark_rows(const fs::path& index) {
  raw_exec(index, "UPDATE versions SET comment='(mark)'");
}
// Sorted by uuid, so two calls on equal rows compare equal.
std::vector<std::string> marked_uuids(const fs::path& index) {
  return raw_rows(index, "SELECT uuid FROM versions WHERE comment='(mark)' ORDER BY uuid");
}

TEST_F(IndexCacheTest, ANewCommitIsReadFromWhereTheLastSyncStopped) {
  const std::string a = record("a.md", "1\n");
  record("b.md", "b\n");
  { SqliteDb first = sync_ok(); }
  // Every row is marked, so a row read again shows by losing the mark.
  mark_rows(paths_.index);
  const auto old_rows = marked_uuids(paths_.index);
  ASSERT_EQ(old_rows.size(), 2u);
  record("a.md", "1\n2\n");
  SqliteDb db = sync_ok();
  // The old rows keep the mark: only the new commit was read, not the whole repository.
  EXPECT_EQ(marked_uuids(paths_.index), old_rows) << "a new commit read the whole repository";
  EXPECT_EQ(counts(db, a), (std::vector<std::pair<int64_t, int64_t>>{{1, 0}, {1, 0}}));
  expect_watermarks(db, watermark());
}

TEST_F(IndexCacheTest, ATagOnAnOldVersionIsPickedUpWithoutAFullRead) {
  const std::string a = record("a.md", "1\n");
  record("a.md", "1\n2\n");
  { SqliteDb first = sync_ok(); }
  const auto ids = uuids(a);
  mark_rows(paths_.index);
  // Naming and hiding ids[0], the older version, both move the tag watermark.
  ASSERT_TRUE(fossil_tag_add(paths_.checkout, TagForm::prefixed, "ombrel-name", ids[0], "初稿"));
  ASSERT_TRUE(fossil_tag_add(paths_.checkout, TagForm::raw, "hidden", ids[0], std::nullopt));
  // The sync rereads only the versions whose tags changed.
  SqliteDb db = sync_ok();
  // Only the tagged version was read again.
  EXPECT_EQ(marked_uuids(paths_.index), std::vector<std::string>{ids[1]});
  auto versions = index_versions(db, a);
  ASSERT_TRUE(versions);
  // back() is the oldest, ids[0], the tagged one.
  EXPECT_EQ(versions->back().name, "初稿");
  EXPECT_TRUE(versions->back().hidden);

  // Cancelling the hidden tag is also picked up without a full read.
  ASSERT_TRUE(fossil_tag_cancel(paths_.checkout, TagForm::raw, "hidden", ids[0]));
  db = sync_ok();
  versions = index_versions(db, a);
  ASSERT_TRUE(versions);
  EXPECT_FALSE(versions->back().hidden);
}

TEST_F(IndexCacheTest, CountsThatDisagreeAfterAnIncrementalReadLeadToAFullOne) {
  const std::string a = record("a.md", "1\n");
  record("a.md", "1\n2\n");
  { SqliteDb first = sync_ok(); }
  const auto ids = uuids(a);
  mark_rows(paths_.index);
  // A row lost from the cache is not among the newer rows.
  raw_exec(paths_.index, "DELETE FROM versions WHERE uuid='" + ids[0] + "'");
  // A new commit moves the watermarks, so an incremental read runs; the cache missing ids[0] then
  // disagrees with the repository's counts, and a full read follows.
  record("b.md", "b\n");
  SqliteDb db = sync_ok();
  // Every mark is gone, so the full read replaced every row.
  EXPECT_TRUE(marked_uuids(paths_.index).empty()) << "the rows were not all read again";
  EXPECT_EQ(counts(db, a), (std::vector<std::pair<int64_t, int64_t>>{{1, 0}, {1, 0}}));
}

// The per-file summary the file list reads, and the aggregate of the rows it
// stands for; the two must always agree.
std::vector<std::string> summary_rows(const fs::path& db) {
  // file_summary keeps, per key, the last epoch, the total and the visible count the file list
  // reads.
  return raw_rows(db,
                  "SELECT key||' '||last_epoch||' '||total||' '||visible FROM file_summary "
                  "ORDER BY key");
}
std::vector<std::string> aggregate_rows(const fs::path& db) {
  // MAX(epoch) is the newest, COUNT(*) the total and SUM(hidden=0) the visible rows of each key.
  return raw_rows(db,
                  "SELECT key||' '||MAX(epoch)||' '||COUNT(*)||' '||SUM(hidden=0) FROM "
                  "versions GROUP BY key ORDER BY key");
}

// Every kind of write to the rows, by this program or any other, keeps the
// summary equal to the aggregate it replaces.
TEST_F(IndexCacheTest, TheFileSummaryFollowsEveryWriteToTheRows) {
  const std::string a = record("a.md", "one\n");
  record("a.md", "two\n");
  record("b.md", "b\n");
  { SqliteDb first = sync_ok(); }
  ASSERT_EQ(summary_rows(paths_.index).size(), 2u);
  EXPECT_EQ(summary_rows(paths_.index), aggregate_rows(paths_.index));

  // Inserts name their columns, so added and removed stay NULL.
  const std::string insert = "INSERT INTO versions(key,uuid,mtime,epoch,mid,hidden,comment) VALUES";
  const std::string upsert =
      " ON CONFLICT(key,uuid) DO UPDATE SET epoch=excluded.epoch, hidden=excluded.hidden";
  // Cases in order: plain inserts; the same values upserted; an older epoch shown again; hiding
  // all; moving epochs; changing only counts; deleting the newest of a key; renaming a key;
  // deleting the last of a key; deleting all.
  const std::vector<std::string> writes = {
      insert + "('c.md','u1',1,5,1,0,''),('c.md','u2',1,9,2,1,'')",
      insert + "('c.md','u2',1,9,2,1,'')" + upsert,  // the same values again
      insert + "('c.md','u2',1,3,2,0,'')" + upsert,  // an older epoch, shown again
      "UPDATE versions SET hidden=1 WHERE key='c.md'",
      "UPDATE versions SET epoch=epoch+100 WHERE key='" + a + "'",
      "UPDATE versions SET added=7, removed=8",
      "DELETE FROM versions WHERE key='c.md' AND uuid='u1'",  // the newest of its key
      "UPDATE versions SET key='d.md' WHERE key='c.md'",
      "DELETE FROM versions WHERE key='d.md'",  // the last of its key
      "DELETE FROM versions",
  };
  for (const std::string& sql : writes) {
    SCOPED_TRACE(sql);
    raw_exec(paths_.index, sql);
    // After every single write the summary equals the aggregate, so triggers on versions keep it,
    // not the sync.
    EXPECT_EQ(summary_rows(paths_.index), aggregate_rows(paths_.index));
  }
  EXPECT_TRUE(summary_rows(paths_.index).empty());

  // A full sync puts everything back, summary included.
  raw_exec(paths_.index, "UPDATE meta SET value='0' WHERE key='wm_tagxref'");
  // Zeroing wm_tagxref just before made the watermarks disagree, so this full read refills the
  // rows and, through the triggers, the summary.
  SqliteDb db = sync_ok();
  EXPECT_EQ(summary_rows(paths_.index).size(), 2u);
  EXPECT_EQ(summary_rows(paths_.index), aggregate_rows(paths_.index));
}

// A cache written before the summary existed gets it filled when opened, and
// the file list is the same as the aggregate's.
TEST_F(IndexCacheTest, ACacheWithoutTheFileSummaryGetsItFromItsRows) {
  const std::string a = record("a.md", "one\n");
  record("a.md", "two\n");
  record("b.md", "b\n");
  ASSERT_TRUE(fossil_tag_add(paths_.checkout, TagForm::raw, "hidden", uuids(a)[1], std::nullopt));
  { SqliteDb first = sync_ok(); }
  const auto expected = aggregate_rows(paths_.index);
  // Drops all three triggers and the summary table, as a cache made before the summary would be.
  raw_exec(paths_.index,
           "DROP TRIGGER versions_summary_insert; DROP TRIGGER versions_summary_delete;"
           "DROP TRIGGER versions_summary_update; DROP TABLE file_summary");

  use_fossil_wrapper("");
  // Opening rebuilds the summary from the rows, including the hidden version of a.
  SqliteDb db = sync_ok();
  EXPECT_EQ(summary_rows(paths_.index), expected);
  auto files = index_file_list(db);
  ASSERT_TRUE(files) << files.error().render();
  // Newest first; equal epochs (one second holds all three) go by key.
  std::vector<std::string> keys;
  for (const IndexFileRow& f : *files) keys.push_back(f.key);
  // The file list has the same order as the aggregate: newest epoch first, then key.
  EXPECT_EQ(keys, raw_rows(paths_.index,
                           "SELECT key FROM versions GROUP BY key ORDER BY MAX(epoch) DESC, key"));
  ASSERT_EQ(files->size(), 2u);
  const IndexFileRow& row_a = (*files)[0].key == a ? (*files)[0] : (*files)[1];
  EXPECT_EQ(row_a.versions, 2u);
  EXPECT_EQ(row_a.visible, 1u);
  // The repository did not change: nothing was read from it.
  EXPECT_TRUE(fossil_log().empty());
}

TEST_F(IndexCacheTest, SyncsRunningAtTheSameTimeAllSucceedAndAgree) {
  const std::string a = record("a.md", "one\n");
  record("a.md", "one\ntwo\n");
  record("b.md", "b\n");
  { SqliteDb first = sync_ok(); }
  const auto expected = dump(paths_.index);
  // Removing the index and its WAL and shared-memory files makes every thread race to create it.
  fs::remove(paths_.index);
  fs::remove(paths_.index.string() + "-wal");
  fs::remove(paths_.index.string() + "-shm");

  // Each with its own connection, as separate programs would be, and as
  // every reader opens it: two connections making a new file at once can
  // find it busy without SQLite waiting (it would deadlock), which only
  // the reader's pauses get past.
  constexpr int kSyncs = 3;
  // One slot per thread, each written only by its own thread and read after join.
  std::vector<std::optional<Error>> errors(kSyncs);
  std::vector<std::thread> threads;
  for (int i = 0; i < kSyncs; ++i) {
    threads.emplace_back([this, &errors, i] {
      // An empty callback only opens and syncs the index.
      Status read = read_index(paths_, [](SqliteDb&) { return ok(); });
      if (!read) errors[i] = read.error();
    });
  }
  for (std::thread& t : threads) t.join();
  for (const auto& e : errors) EXPECT_FALSE(e) << e->render();
  // The three together leave the same content as the single sync before.
  EXPECT_EQ(dump(paths_.index), expected);
}

TEST_F(IndexCacheTest, ARebuildThatFailsTooNamesTheFileAndTheFirstError) {
  record("a.md", "one\n");
  // A damaged file no one may delete, not even the super-user: in a folder
  // mounted read-only.
  test::write_text(paths_.index, std::string(8192, '\x5a'));
  // The lambda runs where mounts affect only it; nullopt means such mounts are not available, and
  // the test is skipped.
  auto failure = test::in_private_mounts([&]() -> std::string {
    if (!test::mount_read_only(paths_.root)) return "read-only mount refused";
    auto db = test::synced_index(paths_);
    if (db) return "opened";
    // The chain runs from the outer message, naming the file and the first error, to the
    // table-creation failure, then SQLite's message.
    const auto& chain = db.error().chain();
    const std::vector<std::string> want = {"历史索引缓存损坏且重建失败,可删除 " +
                                               paths_.index.string() +
                                               " 后重试(首次错误:建缓存表失败)",
                                           "建缓存表失败", "file is not a database"};
    return chain == want ? "" : db.error().render();
  });
  // nullopt means private mounts are not available here, so nothing was checked.
  if (!failure) GTEST_SKIP() << "no private mounts here";
  EXPECT_EQ(*failure, "");
}

// A file that cannot be opened for writing is not damaged: it is neither
// deleted nor called damaged.
TEST_F(IndexCacheTest, AFileThatCannotBeWrittenIsNotCalledDamaged) {
  // This path exists but cannot be opened for writing, so opening it as a database fails.
  const fs::path stuck = "/proc/version";
  if (!fs::exists(stuck)) GTEST_SKIP() << "no " << stuck;
  // Only this test's paths change; the fixture's vault is untouched.
  paths_.index = stuck;
  int failure = 0;
  // The SQLite result code of the failure comes back through failure.
  auto db = open_index_recovering(paths_.index, &failure);
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error().render(), "建缓存表失败: unable to open database file");
  // The code is one that sqlite_code_is_unwritable accepts, so the file is kept and not called
  // damaged.
  EXPECT_TRUE(sqlite_code_is_unwritable(failure)) << failure;
}

TEST_F(IndexCacheTest, ALinkInPlaceOfTheCacheIsRefusedAndItsTargetKept) {
  record("a.md", "one\n");
  const fs::path foreign = sb_.root() / "foreign.db";
  {
    auto made = SqliteDb::open(foreign);
    ASSERT_TRUE(made && made->exec("CREATE TABLE mine(x)"));
  }
  // The index path becomes a symbolic link to another database.
  fs::create_symlink(foreign, paths_.index);
  auto db = test::synced_index(paths_);
  ASSERT_FALSE(db);
  // The open refuses the link itself, naming the path.
  EXPECT_EQ(db.error().render(), "打开历史索引缓存失败: " + paths_.index.string() + " 是符号链接");
  // The target keeps its only table: nothing was created or deleted through the link.
  EXPECT_EQ(raw_rows(foreign, "SELECT name FROM sqlite_schema"), std::vector<std::string>{"mine"});
}

TEST_F(IndexCacheTest, AnIndexInAMissingFolderIsAnErrorWithoutARebuild) {
  // The folder is never made, so the file cannot be created.
  paths_.index = sb_.root() / "no-such-folder" / "index.db";
  auto db = test::synced_index(paths_);
  ASSERT_FALSE(db);
  // The error is the plain open failure, without the damaged-and-rebuild message: no rebuild was
  // tried.
  EXPECT_EQ(db.error().render(), "打开历史索引缓存失败: unable to open database file");
}

}  // namespace
}  // namespace tw
