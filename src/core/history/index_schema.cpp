// index.db's schema: the tables, indexes and triggers, their version in the
// meta table, and the checked open that makes or rebuilds them.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/decimal.h"
#include "base/path_text.h"
#include "core/fossil/repository_db.h"
#include "core/history/index_cache.h"
#include "core/history/index_cache_internal.h"
#include "platform/files.h"

namespace tw {

using index_cache_internal::meta_write;
using index_cache_internal::open_checked;
using index_cache_internal::OpenAttempt;

namespace {

// Statement texts exactly as run.

// Trigger bodies: a version row added to or taken from its key's summary;
// the newest epoch after a removal comes from the index, in log time.
#define TW_SUMMARY_ADD                                                               \
  "INSERT INTO file_summary(key,last_epoch,total,visible) "                          \
  "VALUES(new.key,new.epoch,1,new.hidden=0) "                                        \
  "ON CONFLICT(key) DO UPDATE SET total=total+1, visible=visible+excluded.visible, " \
  "last_epoch=MAX(last_epoch,excluded.last_epoch);"
#define TW_SUMMARY_TAKE                                                                           \
  "UPDATE file_summary SET total=total-1, visible=visible-(old.hidden=0) WHERE key=old.key; "     \
  "DELETE FROM file_summary WHERE key=old.key AND total<=0; "                                     \
  "UPDATE file_summary SET last_epoch=(SELECT MAX(epoch) FROM versions WHERE key=old.key) WHERE " \
  "key=old.key;"

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);\n"
    "CREATE TABLE IF NOT EXISTS versions(key TEXT NOT NULL, uuid TEXT NOT NULL, mtime REAL NOT "
    "NULL, epoch INTEGER NOT NULL, mid INTEGER NOT NULL, name TEXT, hidden INTEGER NOT NULL "
    "DEFAULT 0, comment TEXT NOT NULL DEFAULT '', added INTEGER, removed INTEGER, PRIMARY "
    "KEY(key, uuid));\n"
    "CREATE INDEX IF NOT EXISTS idx_versions_order ON versions(key, mtime DESC, mid DESC);\n"
    // The newest epoch of one key, read by the summary triggers below.
    "CREATE INDEX IF NOT EXISTS idx_versions_files ON versions(key, epoch, hidden);\n"
    // The versions still lacking line counts, few after the first sync: the
    // count backfill finds them without reading every row.
    "CREATE INDEX IF NOT EXISTS idx_versions_lacking ON versions(key) WHERE added IS NULL;\n"
    // One row per key with what the file list shows, kept by triggers in the
    // file itself, so every writer keeps it current and a listing reads one
    // row per document instead of aggregating every version.
    "CREATE TABLE IF NOT EXISTS file_summary(key TEXT PRIMARY KEY, last_epoch INTEGER NOT NULL, "
    "total INTEGER NOT NULL, visible INTEGER NOT NULL) WITHOUT ROWID;\n"
    "CREATE TRIGGER IF NOT EXISTS versions_summary_insert AFTER INSERT ON versions "
    "BEGIN " TW_SUMMARY_ADD
    " END;\n"
    "CREATE TRIGGER IF NOT EXISTS versions_summary_delete AFTER DELETE ON versions "
    "BEGIN " TW_SUMMARY_TAKE
    " END;\n"
    // An upsert sets every column; only a real change moves the summary.
    "CREATE TRIGGER IF NOT EXISTS versions_summary_update AFTER UPDATE OF key, epoch, hidden ON "
    "versions WHEN old.key IS NOT new.key OR old.epoch IS NOT new.epoch OR old.hidden IS NOT "
    "new.hidden BEGIN " TW_SUMMARY_TAKE " " TW_SUMMARY_ADD " END";
#undef TW_SUMMARY_ADD
#undef TW_SUMMARY_TAKE
// Filling the summary of a cache made before it existed.
constexpr const char* kSummaryFill =
    "INSERT OR REPLACE INTO file_summary(key,last_epoch,total,visible) SELECT key, MAX(epoch), "
    "COUNT(*), SUM(hidden=0) FROM versions GROUP BY key";

constexpr std::string_view kMetaRead = "SELECT value FROM meta WHERE key=?1";
constexpr std::string_view kMetaWrite =
    "INSERT INTO meta(key,value) VALUES(?1,?2) ON CONFLICT(key) DO UPDATE SET "
    "value=excluded.value";

// The tables, indexes and triggers kSchema makes.
constexpr int64_t kSchemaObjects = 9;

constexpr const char* kSchemaVersion = "1";

}  // namespace

Status index_cache_internal::meta_write(SqliteDb& db, const std::string& key,
                                        const std::string& value) {
  TW_TRY_ASSIGN(auto stmt, db.prepare(kMetaWrite));
  TW_TRY(stmt.bind_text(1, key));
  TW_TRY(stmt.bind_text(2, value));
  return stmt.run();
}

namespace {

// Creates what is missing. A cache made before the file summary existed gets
// it filled from its rows in the same transaction that adds its triggers, so
// no write falls between the two.
Status create_schema(SqliteDb& db) {
  bool has_summary = false;
  {
    // A cache holding all of it needs none of the statements run.
    TW_TRY_ASSIGN(
        auto stmt,
        db.prepare(
            "SELECT COALESCE(SUM(name='file_summary'),0), count(*) FROM sqlite_schema WHERE name "
            "IN "
            "('meta','versions','idx_versions_order','idx_versions_files','idx_versions_lacking',"
            "'file_summary','versions_summary_insert','versions_summary_delete',"
            "'versions_summary_update')"));
    TW_TRY(stmt.step());
    TW_TRY_ASSIGN(auto summary, stmt.column_int64(0));
    TW_TRY_ASSIGN(auto objects, stmt.column_int64(1));
    if (objects == kSchemaObjects) return ok();
    has_summary = summary > 0;
  }
  if (has_summary) return db.exec(kSchema);

  TW_TRY_ASSIGN(auto fill, SqliteTransaction::begin(db, SqliteTransaction::Mode::write));
  Status s = db.exec(kSchema);
  if (s) s = db.exec(kSummaryFill);
  if (s) s = fill.commit();
  return s;
}

}  // namespace

OpenAttempt index_cache_internal::open_checked(const fs::path& path) {
  // A link planted in its place would have us write tables into another file.
  if (auto self = platform::link_info(path); self && self->kind == platform::FileKind::symlink) {
    return {Error(path_text(path) + " 是符号链接").context("打开历史索引缓存失败"), false};
  }
  int failure = 0;
  auto opened = SqliteDb::open(path, /*create=*/true, &failure);
  // Opening reads no page yet, so its failures (a missing folder, no
  // permission) say nothing about the file's content.
  if (!opened) return {std::move(opened).error().context("打开历史索引缓存失败"), false, failure};
  return check_opened(std::move(*opened));
}

OpenAttempt index_cache_internal::check_opened(SqliteDb db) {
  // The timeout first, so that the pragmas wait for a writer too.
  (void)db.set_busy_timeout(busy_timeout_ms());
  // Pages are read, not mapped: a listing reads few of them, and the first
  // touch of each mapped page costs a page fault, dearer than the read.
  for (const char* pragma :
       {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL", "PRAGMA mmap_size=0"}) {
    // Other failures show again, classified, in the schema check below.
    if (Status s = db.exec(pragma); !s && sqlite_code_is_busy(db.last_failure())) {
      return {std::move(s).error().context("连接历史索引缓存失败"), false, db.last_failure()};
    }
  }

  auto schema_failure = [&db](Error e) {
    // A full disk, an I/O error or a file this process may not write says
    // nothing about the file's content.
    const int code = db.last_failure();
    return OpenAttempt{std::move(e),
                       !sqlite_code_is_busy(code) && !sqlite_code_is_storage_failure(code) &&
                           !sqlite_code_is_unwritable(code),
                       code};
  };
  if (Status s = create_schema(db); !s) {
    return schema_failure(std::move(s).error().context("建缓存表失败"));
  }
  auto version = index_meta_get(db, "schema_version");
  if (!version) return schema_failure(std::move(version).error());
  if (*version && parse_int64(**version, LeadingPlus::accept) != 1) {
    // The watermarks go with the meta table, so the next sync reads all.
    if (Status s = db.exec("DROP TABLE versions"); !s) {
      return schema_failure(std::move(s).error().context("重建缓存表失败"));
    }
    if (Status s = db.exec("DROP TABLE meta"); !s) {
      return schema_failure(std::move(s).error().context("重建缓存元数据表失败"));
    }
    if (Status s = db.exec("DROP TABLE IF EXISTS file_summary"); !s) {
      return schema_failure(std::move(s).error().context("重建缓存表失败"));
    }
    if (Status s = db.exec(kSchema); !s) {
      return schema_failure(std::move(s).error().context("重建建表失败"));
    }
  }
  // A current version is not written again: a listing then writes nothing.
  const bool current = *version && **version == kSchemaVersion;
  if (Status s = current ? ok() : meta_write(db, "schema_version", kSchemaVersion); !s) {
    return schema_failure(std::move(s).error().context("写缓存元数据失败"));
  }
  return {std::move(db), false};
}

Result<SqliteDb> open_index(const fs::path& path) {
  return std::move(open_checked(path).db);
}

Result<std::optional<std::string>> index_meta_get(SqliteDb& db, const std::string& key) {
  TW_TRY_ASSIGN(auto stmt, db.prepare(kMetaRead));
  TW_TRY(stmt.bind_text(1, key));
  TW_TRY_ASSIGN(auto row, stmt.step());
  if (!row) return std::optional<std::string>();
  TW_TRY_ASSIGN(auto value, stmt.column_text(0));
  return std::optional<std::string>(std::move(value));
}

Result<int64_t> index_meta_get_int(SqliteDb& db, const std::string& key) {
  TW_TRY_ASSIGN(auto value, index_meta_get(db, key));
  if (!value) return int64_t{-1};
  return parse_int64(*value, LeadingPlus::accept).value_or(-1);
}

}  // namespace tw
