// Bringing the cache up to date with the repository: only what changed is
// read when the cache can tell, everything otherwise.
#include <fmt/format.h>

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/decimal.h"
#include "core/fossil/fossil_queries.h"
#include "core/fossil/repository_db.h"
#include "core/fossil/repository_mark.h"
#include "core/history/index_cache.h"
#include "core/history/index_cache_internal.h"

namespace tw {

using index_cache_internal::meta_write;

namespace {

// Statement texts exactly as run.

constexpr std::string_view kUpsert =
    "INSERT INTO versions(key,uuid,mtime,epoch,mid,name,hidden,comment,added,removed) "
    "VALUES(?1,?2,?3,?4,?5,?6,?7,?8,NULL,NULL) ON CONFLICT(key,uuid) DO UPDATE SET "
    "mtime=excluded.mtime, epoch=excluded.epoch, mid=excluded.mid, name=excluded.name, "
    "hidden=excluded.hidden, comment=excluded.comment";
constexpr std::string_view kCachedPairs = "SELECT key, uuid FROM versions";
constexpr std::string_view kOrphanDelete = "DELETE FROM versions WHERE key=?1 AND uuid=?2";
constexpr std::string_view kStatsUpdate =
    "UPDATE versions SET added=?3, removed=?4 WHERE key=?1 AND uuid=?2";

// The repository file's mark (repository_mark) when the watermarks were
// read: while the file still bears it, the cache is current without a look
// into the repository. Empty when it could not be told.
constexpr const char* kRepoMarkKey = "repo_mark";
// The highest tag row of the repository at the last sync: tags changed
// after it are the only reason to re-read older check-ins.
constexpr const char* kTagRowKey = "wm_tag_row";

// True when all three stored watermarks equal `wm`; stops at the first that
// differs.
Result<bool> watermarks_current(SqliteDb& db, const FossilWatermark& wm) {
  const std::pair<const char*, int64_t> marks[] = {
      {"wm_event_count", wm.event_count},
      {"wm_max_objid", wm.max_objid},
      {"wm_tagxref", wm.tagxref_count},
  };
  for (const auto& [key, value] : marks) {
    TW_TRY_ASSIGN(auto stored, index_meta_get_int(db, key));
    if (stored != value) return false;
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
    TW_TRY(for_each_row(*stmt, [&](SqliteStmt& row) -> Status {
      TW_TRY_ASSIGN(auto key, row.column_text(0));
      TW_TRY_ASSIGN(auto uuid, row.column_text(1));
      if (!reported.contains({key, uuid})) {
        orphans.emplace_back(std::move(key), std::move(uuid));
      }
      return ok();
    }));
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
  TW_TRY_ASSIGN(auto store, SqliteTransaction::begin(db, SqliteTransaction::Mode::write));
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
  return store.commit();
}

// True when the last completed sync stored `mark` with the watermarks the
// cache holds: the repository has not been written since, so the cache is
// current. One read of the small meta table.
Result<bool> unchanged_since_sync(SqliteDb& db, const std::optional<std::string>& mark) {
  if (!mark) return false;
  TW_TRY_ASSIGN(auto stmt, db.prepare("SELECT key, value FROM meta"));
  std::optional<std::string> stored;
  std::optional<int64_t> events, objid, tagxref;
  TW_TRY(for_each_row(stmt, [&](SqliteStmt& row) -> Status {
    TW_TRY_ASSIGN(auto key, row.column_text(0));
    TW_TRY_ASSIGN(auto value, row.column_text(1));
    if (key == kRepoMarkKey) stored = std::move(value);
    if (key == "wm_event_count") events = parse_int64(value, LeadingPlus::accept);
    if (key == "wm_max_objid") objid = parse_int64(value, LeadingPlus::accept);
    if (key == "wm_tagxref") tagxref = parse_int64(value, LeadingPlus::accept);
    return ok();
  }));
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
  TW_TRY_ASSIGN(auto events, index_meta_get_int(db, "wm_event_count"));
  TW_TRY_ASSIGN(auto objid, index_meta_get_int(db, "wm_max_objid"));
  TW_TRY_ASSIGN(auto tag_row, index_meta_get_int(db, kTagRowKey));
  if (events < 0 || objid < 0 || tag_row < 0 || wm.event_count < events || wm.max_objid < objid) {
    return SyncStart{};
  }
  return SyncStart{objid, tag_row, false};
}

// Summed from the file summary, which its triggers keep in the same
// transaction: counting the rows themselves reads the whole table.
Result<int64_t> cached_pair_count(SqliteDb& db) {
  auto stmt = db.prepare("SELECT COALESCE(SUM(total),0) FROM file_summary");
  if (!stmt) return std::move(stmt).error().context("读缓存清单失败");
  TW_TRY(stmt->step());
  return stmt->column_int64(0);
}

}  // namespace

Status sync_index_into(const VaultPaths& paths, SqliteDb& db, RepositoryDb& repo,
                       TakenNotes taken) {
  // Read before the watermarks: a write in between then shows as another
  // mark next time, never as the same one.
  const std::optional<std::string> mark = repository_mark(paths.repo);
  TW_TRY_ASSIGN(auto unchanged, unchanged_since_sync(db, mark));
  if (unchanged) return ok();
  // Read straight from the repository file: a Fossil run would cost more
  // than the whole of a listing whose cache is current.
  auto wm = repo.watermark();
  if (!wm) return std::move(wm).error().context("读仓库水位线失败");
  TW_TRY_ASSIGN(auto current, watermarks_current(db, *wm));
  if (current) {
    // A write that moved no watermark: the next listing then need not look.
    // Only speed depends on it, so a listing never waits for another writer.
    if (mark) {
      (void)db.set_busy_timeout(0);
      (void)meta_write(db, kRepoMarkKey, bound_mark(*mark, *wm));
      (void)db.set_busy_timeout(busy_timeout_ms());
    }
    return ok();
  }

  TW_TRY_ASSIGN(auto since, incremental_start(db, *wm));
  for (;;) {
    // A failed query is an error, never an empty list: read as empty, it
    // would make every cached row an orphan.
    auto delta = repo.file_versions_since(since.objid, since.tag_row);
    if (!delta) return std::move(delta).error().context("读仓库版本清单失败");

    // The caller keeps the connection: an error returns at once, and the
    // transaction is rolled back on the way out.
    auto sync = SqliteTransaction::begin(db, SqliteTransaction::Mode::write);
    if (!sync) return std::move(sync).error().context("同步事务失败");
    // Another process may have finished the same sync while this one waited
    // for the write lock.
    TW_TRY_ASSIGN(current, watermarks_current(db, *wm));
    if (current) return sync->rollback();
    TW_TRY(upsert_versions(db, delta->rows));
    if (since.full) {
      TW_TRY(delete_orphans(db, delta->rows));
    } else {
      // Only a full read finds check-ins that left the repository: when the
      // counts disagree, read everything.
      TW_TRY_ASSIGN(auto cached, cached_pair_count(db));
      if (cached != delta->pair_count) {
        TW_TRY(sync->rollback());
        since = SyncStart{};
        continue;
      }
    }
    if (Status s = sync->commit(); !s) return std::move(s).error().context("提交元数据失败");

    // Fossil runs outside any transaction, so other readers never wait for it.
    const fs::path notes_file = line_count_notes_path(paths);
    const ReadNotes notes = read_line_count_notes(notes_file);
    TW_TRY_ASSIGN(auto stats, backfill_line_stats(paths.checkout, db, notes.notes));
    // The watermarks come last: an interrupted sync is redone by the next call.
    TW_TRY(store_stats_and_watermarks(db, stats, *wm, delta->tag_row, mark));
    if (taken == TakenNotes::drop) drop_line_count_notes(notes_file, notes);
    return ok();
  }
}

}  // namespace tw
