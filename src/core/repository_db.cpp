/*
 * Read-only queries against the repository's SQLite database. open sets a busy timeout before any
 * query. watermark reads three counters from a single row. newest_version_time finds the latest
 * check-in time for a file name and converts the Julian-day mtime into a system clock time.
 */
#include "core/repository_db.h"

#include <cmath>

namespace tw {
namespace {

// Long enough to outlast a large commit's final write, short enough that a
// repository held by a stray process fails the read instead of hanging it.
constexpr int kBusyTimeoutMs = 5000;

// The Julian day at which Unix time is zero.
constexpr double kUnixEpochJulianDay = 2440587.5;

}  // namespace

std::chrono::system_clock::time_point julian_day_to_time(double julian_day) {
  // Days since that point, turned into milliseconds and rounded to the nearest one; 2440588.5 is
  // one day later and gives 86400000 ms.
  const double ms = std::round((julian_day - kUnixEpochJulianDay) * 86400000.0);
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::milliseconds(static_cast<int64_t>(ms))));
}

Result<RepositoryDb> RepositoryDb::open(const VaultPaths& paths) {
  auto db = SqliteDb::open_read_only(paths.repo);
  if (!db) return std::move(db).error();
  if (Status s = db->set_busy_timeout(kBusyTimeoutMs); !s) return std::move(s).error();
  return RepositoryDb(std::move(*db));
}

Result<FossilWatermark> RepositoryDb::watermark() {
  auto stmt = db_.prepare(kWatermarkSql);
  if (!stmt) return std::move(stmt).error();
  auto row = stmt->step();
  if (!row) return std::move(row).error();
  // An empty result is an error, not a set of zero counters.
  if (!*row) return Error("解析 fossil 水位线输出失败");
  FossilWatermark wm;
  // Columns 0, 1 and 2 fill event_count, max_objid and tagxref_count in that order, so the query
  // must keep that column order.
  for (auto [column, field] : {std::pair{0, &wm.event_count}, std::pair{1, &wm.max_objid},
                               std::pair{2, &wm.tagxref_count}}) {
    auto value = stmt->column_int64(column);
    if (!value) return std::move(value).error();
    *field = *value;
  }
  return wm;
}

Result<std::optional<std::chrono::system_clock::time_point>> RepositoryDb::newest_version_time(
    const std::string& key) {
  using Answer = std::optional<std::chrono::system_clock::time_point>;
  auto stmt = db_.prepare(
      "SELECT max(event.mtime) FROM filename JOIN mlink ON mlink.fnid=filename.fnid "
      "JOIN event ON event.objid=mlink.mid WHERE filename.name=?1 AND event.type='ci'");
  if (!stmt) return std::move(stmt).error();
  if (Status s = stmt->bind_text(1, key); !s) return std::move(s).error();
  auto row = stmt->step();
  if (!row) return std::move(row).error();
  // max() over no matching rows still returns one row holding NULL, so a file with no check-in
  // gives an empty answer rather than an error.
  if (!*row || stmt->is_null(0)) return Answer();
  auto julian = stmt->column_double(0);
  if (!julian) return std::move(julian).error();
  return Answer(julian_day_to_time(*julian));
}

}  // namespace tw
