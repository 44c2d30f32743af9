#include "core/history/index_cache.h"

#include <fmt/format.h>

#include <charconv>
#include <set>
#include <string_view>
#include <utility>

#include "base/path_text.h"
#include "core/fossil/fossil_commands.h"
#include "core/fossil/fossil_queries.h"
#include "core/fossil/repository_db.h"
#include "core/fossil/repository_mark.h"
#include "core/history/line_diff.h"
#include "platform/files.h"

namespace tw {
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
constexpr std::string_view kUpsert =
    "INSERT INTO versions(key,uuid,mtime,epoch,mid,name,hidden,comment,added,removed) "
    "VALUES(?1,?2,?3,?4,?5,?6,?7,?8,NULL,NULL) ON CONFLICT(key,uuid) DO UPDATE SET "
    "mtime=excluded.mtime, epoch=excluded.epoch, mid=excluded.mid, name=excluded.name, "
    "hidden=excluded.hidden, comment=excluded.comment";
constexpr std::string_view kCachedPairs = "SELECT key, uuid FROM versions";
constexpr std::string_view kOrphanDelete = "DELETE FROM versions WHERE key=?1 AND uuid=?2";
constexpr std::string_view kStatsUpdate =
    "UPDATE versions SET added=?3, removed=?4 WHERE key=?1 AND uuid=?2";
constexpr std::string_view kFileSummaries =
    "SELECT key, last_epoch, total, visible FROM file_summary ORDER BY last_epoch DESC, key";
constexpr std::string_view kKeyVersions =
    "SELECT uuid, epoch, name, hidden, comment, COALESCE(added,0), COALESCE(removed,0) FROM "
    "versions WHERE key=?1 ORDER BY mtime DESC, mid DESC";

// The tables, indexes and triggers kSchema makes.
constexpr int64_t kSchemaObjects = 9;

constexpr const char* kSchemaVersion = "1";
// The repository file's mark (repository_mark) when the watermarks were
// read: while the file still bears it, the cache is current without a look
// into the repository. Empty when it could not be told.
constexpr const char* kRepoMarkKey = "repo_mark";
// The highest tag row of the repository at the last sync: tags changed
// after it are the only reason to re-read older check-ins.
constexpr const char* kTagRowKey = "wm_tag_row";
constexpr int kBusyTimeoutMs = 5000;

// An optional '+' or '-' and one or more ASCII digits, within 64 bits.
std::optional<int64_t> parse_decimal_int(std::string_view s) {
  if (s.starts_with('+')) {
    s.remove_prefix(1);
    // from_chars would take the sign that follows.
    if (s.starts_with('-')) return std::nullopt;
  }
  int64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

Status meta_write(SqliteDb& db, const std::string& key, const std::string& value) {
  auto stmt = db.prepare(kMetaWrite);
  if (!stmt) return std::move(stmt).error();
  if (Status s = stmt->bind_text(1, key); !s) return s;
  if (Status s = stmt->bind_text(2, value); !s) return s;
  return stmt->run();
}

// A statement prepared with `params` bound as text, its failure under `what`.
Result<SqliteStmt> prepare_with_text(SqliteDb& db, std::string_view sql,
                                     const std::vector<std::string>& params, const char* what) {
  auto stmt = db.prepare(sql);
  if (!stmt) return std::move(stmt).error().context(what);
  for (size_t i = 0; i < params.size(); ++i) {
    if (Status s = stmt->bind_text(static_cast<int>(i) + 1, params[i]); !s) {
      return std::move(s).error().context(what);
    }
  }
  return stmt;
}

// Creates what is missing. A cache made before the file summary existed gets
// it filled from its rows in the same transaction that adds its triggers, so
// no write falls between the two.
Status create_schema(SqliteDb& db) {
  bool has_summary = false;
  {
    // A cache holding all of it needs none of the statements run.
    auto stmt = db.prepare(
        "SELECT COALESCE(SUM(name='file_summary'),0), count(*) FROM sqlite_schema WHERE name IN "
        "('meta','versions','idx_versions_order','idx_versions_files','idx_versions_lacking',"
        "'file_summary','versions_summary_insert','versions_summary_delete',"
        "'versions_summary_update')");
    if (!stmt) return std::move(stmt).error();
    auto found = stmt->step();
    if (!found) return std::move(found).error();
    auto summary = stmt->column_int64(0);
    if (!summary) return std::move(summary).error();
    auto objects = stmt->column_int64(1);
    if (!objects) return std::move(objects).error();
    if (*objects == kSchemaObjects) return ok();
    has_summary = *summary > 0;
  }
  if (has_summary) return db.exec(kSchema);

  if (Status s = db.exec("BEGIN IMMEDIATE"); !s) return s;
  Status s = db.exec(kSchema);
  if (s) s = db.exec(kSummaryFill);
  if (s) s = db.exec("COMMIT");
  if (!s && db.in_transaction()) (void)db.exec("ROLLBACK");
  return s;
}

// The open, with whether its failure means the file itself is damaged: only
// then may the caller delete it. A database that another connection holds
// is never damaged. `failure` is SQLite's code for the failure, if any.
struct OpenAttempt {
  Result<SqliteDb> db;
  bool damaged = false;
  int failure = 0;
};

OpenAttempt open_checked(const fs::path& path) {
  // A link planted in its place would have us write tables into another file.
  if (auto self = platform::link_info(path); self && self->kind == platform::FileKind::symlink) {
    return {Error(path_text(path) + " 是符号链接").context("打开历史索引缓存失败"), false};
  }
  auto opened = SqliteDb::open(path);
  // Opening reads no page yet, so its failures (a missing folder, no
  // permission) say nothing about the file's content.
  if (!opened) return {std::move(opened).error().context("打开历史索引缓存失败"), false};
  SqliteDb db = std::move(*opened);

  // The timeout first, so that the pragmas wait for a writer too.
  (void)db.set_busy_timeout(kBusyTimeoutMs);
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
    // A full disk or an I/O error says nothing about the file's content.
    const int code = db.last_failure();
    return OpenAttempt{std::move(e),
                       !sqlite_code_is_busy(code) && !sqlite_code_is_storage_failure(code), code};
  };
  if (Status s = create_schema(db); !s) {
    return schema_failure(std::move(s).error().context("建缓存表失败"));
  }
  auto version = index_meta_get(db, "schema_version");
  if (!version) return schema_failure(std::move(version).error());
  if (*version && parse_decimal_int(**version) != 1) {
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

}  // namespace

void remove_index_files(const fs::path& path) {
  for (const char* suffix : {"", "-wal", "-shm"}) {
    (void)platform::remove_file(fs::path(path.native() + suffix));
  }
}

Result<SqliteDb> open_index_recovering(const fs::path& path, int* failure) {
  OpenAttempt first = open_checked(path);
  if (failure) *failure = first.failure;
  if (first.db) return std::move(first.db);
  if (!first.damaged) return std::move(first.db).error();
  remove_index_files(path);
  OpenAttempt again = open_checked(path);
  if (failure) *failure = again.failure;
  auto second = std::move(again.db);
  if (second) return second;
  return std::move(second).error().context(
      fmt::format("历史索引缓存损坏且重建失败,可删除 {} 后重试(首次错误:{})", path_text(path),
                  first.db.error().message()));
}

namespace {

// True when all three stored watermarks equal `wm`; stops at the first that
// differs.
Result<bool> watermarks_current(SqliteDb& db, const FossilWatermark& wm) {
  const std::pair<const char*, int64_t> marks[] = {
      {"wm_event_count", wm.event_count},
      {"wm_max_objid", wm.max_objid},
      {"wm_tagxref", wm.tagxref_count},
  };
  for (const auto& [key, value] : marks) {
    auto stored = index_meta_get_int(db, key);
    if (!stored) return std::move(stored).error();
    if (*stored != value) return false;
  }
  return true;
}

Status upsert_versions(SqliteDb& db, const std::vector<FileVersionRow>& rows) {
  constexpr const char* kWhat = "写入版本元数据失败";
  auto stmt = db.prepare(kUpsert);
  if (!stmt) return std::move(stmt).error().context(kWhat);
  for (const FileVersionRow& row : rows) {
    Status s = stmt->bind_text(1, row.key);
    if (s) s = stmt->bind_text(2, row.uuid);
    if (s) s = stmt->bind_double(3, row.mtime);
    if (s) s = stmt->bind_int64(4, row.epoch);
    if (s) s = stmt->bind_int64(5, row.mid);
    if (s) s = stmt->bind_optional_text(6, row.name);
    if (s) s = stmt->bind_int64(7, row.hidden ? 1 : 0);
    if (s) s = stmt->bind_text(8, row.comment);
    if (s) s = stmt->run();
    if (!s) return std::move(s).error().context(kWhat);
  }
  return ok();
}

// Deletes the cached pairs that the repository no longer reports.
Status delete_orphans(SqliteDb& db, const std::vector<FileVersionRow>& rows) {
  std::set<std::pair<std::string_view, std::string_view>> reported;
  for (const FileVersionRow& row : rows) reported.emplace(row.key, row.uuid);

  std::vector<std::pair<std::string, std::string>> orphans;
  {
    auto stmt = db.prepare(kCachedPairs);
    if (!stmt) return std::move(stmt).error().context("读缓存清单失败");
    Status read = for_each_row(*stmt, [&](SqliteStmt& row) -> Status {
      auto key = row.column_text(0);
      if (!key) return std::move(key).error();
      auto uuid = row.column_text(1);
      if (!uuid) return std::move(uuid).error();
      if (!reported.contains({*key, *uuid})) {
        orphans.emplace_back(std::move(*key), std::move(*uuid));
      }
      return ok();
    });
    if (!read) return read;
  }

  constexpr const char* kWhat = "清理孤儿行失败";
  if (orphans.empty()) return ok();
  auto stmt = db.prepare(kOrphanDelete);
  if (!stmt) return std::move(stmt).error().context(kWhat);
  for (const auto& [key, uuid] : orphans) {
    Status s = stmt->bind_text(1, key);
    if (s) s = stmt->bind_text(2, uuid);
    if (s) s = stmt->run();
    if (!s) return std::move(s).error().context(kWhat);
  }
  return ok();
}

// The repository mark as stored: bound to the watermarks read after it, so
// that watermarks changed by anyone but a sync no longer match.
std::string bound_mark(const std::string& mark, const FossilWatermark& wm) {
  return fmt::format("{}|{}|{}|{}", mark, wm.event_count, wm.max_objid, wm.tagxref_count);
}

Status store_stats_and_watermarks(SqliteDb& db, const std::vector<LineStatsUpdate>& stats,
                                  const FossilWatermark& wm, int64_t tag_row,
                                  const std::optional<std::string>& mark) {
  if (Status s = db.exec("BEGIN IMMEDIATE"); !s) return s;
  if (!stats.empty()) {
    constexpr const char* kWhat = "回填增删统计失败";
    auto stmt = db.prepare(kStatsUpdate);
    if (!stmt) return std::move(stmt).error().context(kWhat);
    for (const LineStatsUpdate& u : stats) {
      Status s = stmt->bind_text(1, u.key);
      if (s) s = stmt->bind_text(2, u.uuid);
      if (s) s = stmt->bind_int64(3, static_cast<int64_t>(u.added));
      if (s) s = stmt->bind_int64(4, static_cast<int64_t>(u.removed));
      if (s) s = stmt->run();
      if (!s) return std::move(s).error().context(kWhat);
    }
  }
  const std::pair<const char*, int64_t> marks[] = {
      {"wm_event_count", wm.event_count},
      {"wm_max_objid", wm.max_objid},
      {"wm_tagxref", wm.tagxref_count},
      {kTagRowKey, tag_row},
  };
  for (const auto& [key, value] : marks) {
    if (Status s = meta_write(db, key, std::to_string(value)); !s) {
      return std::move(s).error().context("写缓存元数据失败");
    }
  }
  if (Status s = meta_write(db, kRepoMarkKey, mark ? bound_mark(*mark, wm) : ""); !s) {
    return std::move(s).error().context("写缓存元数据失败");
  }
  return db.exec("COMMIT");
}

// True when the last completed sync stored `mark` with the watermarks the
// cache holds: the repository has not been written since, so the cache is
// current. One read of the small meta table.
Result<bool> unchanged_since_sync(SqliteDb& db, const std::optional<std::string>& mark) {
  if (!mark) return false;
  auto stmt = db.prepare("SELECT key, value FROM meta");
  if (!stmt) return std::move(stmt).error();
  std::optional<std::string> stored;
  std::optional<int64_t> events, objid, tagxref;
  Status read = for_each_row(*stmt, [&](SqliteStmt& row) -> Status {
    auto key = row.column_text(0);
    if (!key) return std::move(key).error();
    auto value = row.column_text(1);
    if (!value) return std::move(value).error();
    if (*key == kRepoMarkKey) stored = std::move(*value);
    if (*key == "wm_event_count") events = parse_decimal_int(*value);
    if (*key == "wm_max_objid") objid = parse_decimal_int(*value);
    if (*key == "wm_tagxref") tagxref = parse_decimal_int(*value);
    return ok();
  });
  if (!read) return std::move(read).error();
  return stored && events && objid && tagxref &&
         *stored == bound_mark(*mark, FossilWatermark{*events, *objid, *tagxref});
}

// Where a sync starts reading: after the check-ins and tag rows the cache
// has seen, or everything (-1) when it cannot tell or the repository did not
// only grow since.
struct SyncStart {
  int64_t objid = -1;
  int64_t tag_row = -1;
  bool full = true;
};

Result<SyncStart> incremental_start(SqliteDb& db, const FossilWatermark& wm) {
  auto events = index_meta_get_int(db, "wm_event_count");
  if (!events) return std::move(events).error();
  auto objid = index_meta_get_int(db, "wm_max_objid");
  if (!objid) return std::move(objid).error();
  auto tag_row = index_meta_get_int(db, kTagRowKey);
  if (!tag_row) return std::move(tag_row).error();
  if (*events < 0 || *objid < 0 || *tag_row < 0 || wm.event_count < *events ||
      wm.max_objid < *objid) {
    return SyncStart{};
  }
  return SyncStart{*objid, *tag_row, false};
}

// Summed from the file summary, which its triggers keep in the same
// transaction: counting the rows themselves reads the whole table.
Result<int64_t> cached_pair_count(SqliteDb& db) {
  auto stmt = db.prepare("SELECT COALESCE(SUM(total),0) FROM file_summary");
  if (!stmt) return std::move(stmt).error().context("读缓存清单失败");
  auto row = stmt->step();
  if (!row) return std::move(row).error();
  return stmt->column_int64(0);
}

}  // namespace

Result<SqliteDb> open_index(const fs::path& path) {
  return std::move(open_checked(path).db);
}

Result<std::optional<std::string>> index_meta_get(SqliteDb& db, const std::string& key) {
  auto stmt = db.prepare(kMetaRead);
  if (!stmt) return std::move(stmt).error();
  if (Status s = stmt->bind_text(1, key); !s) return std::move(s).error();
  auto row = stmt->step();
  if (!row) return std::move(row).error();
  if (!*row) return std::optional<std::string>();
  auto value = stmt->column_text(0);
  if (!value) return std::move(value).error();
  return std::optional<std::string>(std::move(*value));
}

Result<int64_t> index_meta_get_int(SqliteDb& db, const std::string& key) {
  auto value = index_meta_get(db, key);
  if (!value) return std::move(value).error();
  if (!*value) return int64_t{-1};
  return parse_decimal_int(**value).value_or(-1);
}

Status sync_index_into(const VaultPaths& paths, SqliteDb& db, RepositoryDb& repo) {
  // An error inside a transaction leaves it open; the caller keeps the
  // connection, so it is rolled back on the way out.
  struct RollbackLeftOver {
    SqliteDb& db;
    ~RollbackLeftOver() {
      if (db.in_transaction()) (void)db.exec("ROLLBACK");
    }
  } guard{db};
  // Read before the watermarks: a write in between then shows as another
  // mark next time, never as the same one.
  const std::optional<std::string> mark = repository_mark(paths.repo);
  auto unchanged = unchanged_since_sync(db, mark);
  if (!unchanged) return std::move(unchanged).error();
  if (*unchanged) return ok();
  // Read straight from the repository file: a Fossil run would cost more
  // than the whole of a listing whose cache is current.
  auto wm = repo.watermark();
  if (!wm) return std::move(wm).error().context("读仓库水位线失败");
  auto current = watermarks_current(db, *wm);
  if (!current) return std::move(current).error();
  if (*current) {
    // A write that moved no watermark: the next listing then need not look.
    // Only speed depends on it, so a listing never waits for another writer.
    if (mark) {
      (void)db.set_busy_timeout(0);
      (void)meta_write(db, kRepoMarkKey, bound_mark(*mark, *wm));
      (void)db.set_busy_timeout(kBusyTimeoutMs);
    }
    return ok();
  }

  auto since = incremental_start(db, *wm);
  if (!since) return std::move(since).error();
  for (;;) {
    // A failed query is an error, never an empty list: read as empty, it
    // would make every cached row an orphan.
    auto delta = repo.file_versions_since(since->objid, since->tag_row);
    if (!delta) return std::move(delta).error().context("读仓库版本清单失败");

    if (Status s = db.exec("BEGIN IMMEDIATE"); !s) {
      return std::move(s).error().context("同步事务失败");
    }
    // Another process may have finished the same sync while this one waited
    // for the write lock.
    current = watermarks_current(db, *wm);
    if (!current) return std::move(current).error();
    if (*current) {
      if (Status s = db.exec("ROLLBACK"); !s) return s;
      return ok();
    }
    // From here on an error returns at once; the guard rolls back.
    if (Status s = upsert_versions(db, delta->rows); !s) return std::move(s).error();
    if (since->full) {
      if (Status s = delete_orphans(db, delta->rows); !s) return std::move(s).error();
    } else {
      // Only a full read finds check-ins that left the repository: when the
      // counts disagree, read everything.
      auto cached = cached_pair_count(db);
      if (!cached) return std::move(cached).error();
      if (*cached != delta->pair_count) {
        if (Status s = db.exec("ROLLBACK"); !s) return s;
        since = SyncStart{};
        continue;
      }
    }
    if (Status s = db.exec("COMMIT"); !s) return std::move(s).error().context("提交元数据失败");

    // Fossil runs outside any transaction, so other readers never wait for it.
    const fs::path notes_file = line_count_notes_path(paths);
    const ReadNotes notes = read_line_count_notes(notes_file);
    auto stats = backfill_line_stats(paths.checkout, db, notes.notes);
    if (!stats) return std::move(stats).error();
    // The watermarks come last: an interrupted sync is redone by the next call.
    if (Status s = store_stats_and_watermarks(db, *stats, *wm, delta->tag_row, mark); !s) {
      return std::move(s).error();
    }
    drop_line_count_notes(notes_file, notes);
    return ok();
  }
}

Result<std::vector<IndexFileRow>> index_file_list(SqliteDb& db) {
  auto stmt = db.prepare(kFileSummaries);
  if (!stmt) return std::move(stmt).error().context("聚合文件清单失败");
  std::vector<IndexFileRow> out;
  Status read = for_each_row(*stmt, [&](SqliteStmt& row) -> Status {
    auto key = row.column_text(0);
    if (!key) return std::move(key).error();
    auto last = row.column_int64(1);
    if (!last) return std::move(last).error();
    auto total = row.column_int64(2);
    if (!total) return std::move(total).error();
    auto visible = row.column_int64(3);
    if (!visible) return std::move(visible).error();
    // The counts keep their low 32 bits.
    out.push_back(IndexFileRow{std::move(*key), *last, static_cast<uint32_t>(*total),
                               static_cast<uint32_t>(*visible)});
    return ok();
  });
  if (!read) return std::move(read).error();
  return out;
}

Result<std::vector<IndexVersion>> index_versions(SqliteDb& db, const std::string& key) {
  auto stmt = prepare_with_text(db, kKeyVersions, {key}, "读版本缓存失败");
  if (!stmt) return std::move(stmt).error();
  std::vector<IndexVersion> out;
  Status read = for_each_row(*stmt, [&](SqliteStmt& row) -> Status {
    auto uuid = row.column_text(0);
    if (!uuid) return std::move(uuid).error();
    auto epoch = row.column_int64(1);
    if (!epoch) return std::move(epoch).error();
    auto name = row.column_optional_text(2);
    if (!name) return std::move(name).error();
    auto hidden = row.column_int64(3);
    if (!hidden) return std::move(hidden).error();
    auto comment = row.column_text(4);
    if (!comment) return std::move(comment).error();
    auto added = row.column_int64(5);
    if (!added) return std::move(added).error();
    auto removed = row.column_int64(6);
    if (!removed) return std::move(removed).error();
    out.push_back(IndexVersion{std::move(*uuid), *epoch, std::move(*name), *hidden != 0,
                               std::move(*comment), *added, *removed});
    return ok();
  });
  if (!read) return std::move(read).error();
  return out;
}

}  // namespace tw
