/*
 * Reads the Fossil repository straight through SQLite. open makes one connection with a busy
 * timeout, and each reader method prepares its query on that connection and steps it. watermark,
 * newest_version_time and setup_user each read a single row. file_versions_since reads its marks
 * and its rows inside one read transaction, so both describe the same state. Check-in times arrive
 * as Julian days, and julian_day_to_time turns them into system clock points.
 */
#include "core/fossil/repository_db.h"

#include <array>
#include <cmath>
#include <limits>

#include "base/decimal.h"
#include "core/vault/fossil_name.h"
#include "platform/environment.h"

namespace tw {
namespace {

constexpr int kBusyTimeoutMs = 5000;

constexpr double kUnixEpochJulianDay = 2440587.5;

}  // namespace

// The environment value is used only when it parses as an integer from 0 to INT_MAX. "-1",
// "99999999999" or text that does not parse all fall back to 5000 ms; "0" is kept as given.
int busy_timeout_ms() {
  if (auto ms = platform::env_var("TARNWICK_SQLITE_BUSY_MS")) {
    const std::optional<int64_t> value = parse_int64(*ms);
    if (value && *value >= 0 && *value <= std::numeric_limits<int>::max()) {
      return static_cast<int>(*value);
    }
  }
  return kBusyTimeoutMs;
}

std::chrono::system_clock::time_point julian_day_to_time(double julian_day) {
  // Counts the days past the Unix epoch's Julian day, times 86400000 ms per day, rounded to whole
  // milliseconds. For example, 2440588.0 is 0.5 days past 2440587.5, which gives 43200000 ms,
  // twelve hours after the epoch.
  const double ms = std::round((julian_day - kUnixEpochJulianDay) * 86400000.0);
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::milliseconds(static_cast<int64_t>(ms))));
}

Result<RepositoryDb> RepositoryDb::open(const VaultPaths& paths) {
  // Writable though only read: a Fossil killed during a commit leaves a
  // journal that SQLite must roll back before anyone can read, and a
  // read-only connection may not.
  TW_TRY_ASSIGN(auto db, SqliteDb::open(paths.repo, /*create=*/false));
  // If the timeout cannot be set, the open fails and no connection is handed out.
  TW_TRY(db.set_busy_timeout(busy_timeout_ms()));
  return RepositoryDb(std::move(db));
}

Result<FossilWatermark> RepositoryDb::watermark() {
  TW_TRY_ASSIGN(auto stmt, db_.prepare(kWatermarkSql));
  TW_TRY_ASSIGN(auto row, stmt.step());
  // A query that yields no row is reported as a failed parse of the watermark.
  if (!row) return Error("解析 fossil 水位线输出失败");
  FossilWatermark wm;
  // Column 0 goes to the event count, column 1 to the highest object id and column 2 to the tag
  // cross-reference count. The first unreadable column fails the whole read.
  for (auto [column, field] : {std::pair{0, &wm.event_count}, std::pair{1, &wm.max_objid},
                               std::pair{2, &wm.tagxref_count}}) {
    TW_TRY_ASSIGN(auto value, stmt.column_int64(column));
    *field = value;
  }
  return wm;
}

Result<FileVersionDelta> RepositoryDb::file_versions_since(int64_t after_objid,
                                                           int64_t after_tag_row) {
  // One read transaction: the marks and the rows describe the same state.
  TW_TRY_ASSIGN(auto snapshot, SqliteTransaction::begin(db_, SqliteTransaction::Mode::read));

  FileVersionDelta delta;
  {
    TW_TRY_ASSIGN(auto marks, db_.prepare(kFileVersionMarksSql));
    TW_TRY_ASSIGN(auto row, marks.step());
    if (!row) return Error("解析 fossil 水位线输出失败");
    TW_TRY_ASSIGN(auto tag_row, marks.column_int64(0));
    TW_TRY_ASSIGN(auto pairs, marks.column_int64(1));
    delta.tag_row = tag_row;
    delta.pair_count = pairs;
  }

  // Every column as text, converted by SQLite as Fossil's printing does.
  TW_TRY_ASSIGN(auto rows,
                db_.prepare("WITH r(c0,c1,c2,c3,c4,c5,c6,c7) AS (" +
                            file_versions_since_sql(after_objid, after_tag_row) +
                            ") SELECT CAST(c0 AS TEXT), CAST(c1 AS TEXT), CAST(c2 AS TEXT), "
                            "CAST(c3 AS TEXT), CAST(c4 AS TEXT), CAST(c5 AS TEXT), "
                            "CAST(c6 AS TEXT), CAST(c7 AS TEXT) FROM r"));
  // The strings live outside the row callback so that the views in columns stay valid. Each one is
  // cleared first, so a NULL column reads as an empty view rather than as the previous row's text.
  std::array<std::string, 8> texts;
  TW_TRY(for_each_row(rows, [&](SqliteStmt& row) -> Status {
    std::array<std::string_view, 8> columns;
    for (int column = 0; column < 8; ++column) {
      texts[column].clear();
      if (!row.is_null(column)) {
        TW_TRY_ASSIGN(auto text, row.column_text(column));
        texts[column] = std::move(text);
      }
      columns[column] = texts[column];
    }
    // A row that file_version_row_of turns down is skipped; it does not fail the read.
    if (auto parsed = file_version_row_of(columns)) delta.rows.push_back(std::move(*parsed));
    return ok();
  }));
  return delta;
}

Result<std::optional<std::chrono::system_clock::time_point>> RepositoryDb::newest_version_time(
    const std::string& key) {
  using Answer = std::optional<std::chrono::system_clock::time_point>;
  TW_TRY_ASSIGN(
      auto stmt,
      db_.prepare(
          "SELECT max(event.mtime) FROM filename JOIN mlink ON mlink.fnid=filename.fnid "
          "JOIN event ON event.objid=mlink.mid WHERE filename.name=?1 AND event.type='ci'"));
  TW_TRY(stmt.bind_text(1, fossil_name(key)));
  TW_TRY_ASSIGN(auto row, stmt.step());
  // max over no matching rows still yields one row with a NULL value, which comes back as none
  // rather than as an error.
  if (!row || stmt.is_null(0)) return Answer();
  TW_TRY_ASSIGN(auto julian, stmt.column_double(0));
  return Answer(julian_day_to_time(julian));
}

Result<std::optional<std::string>> RepositoryDb::setup_user() {
  // Fossil's init gives its user the setup capability "s" and adds the
  // default users (anonymous, nobody, developer, reader) without it.
  TW_TRY_ASSIGN(auto stmt,
                db_.prepare("SELECT login FROM user WHERE instr(cap,'s')>0 AND length(login)>0 "
                            "ORDER BY uid LIMIT 1"));
  TW_TRY_ASSIGN(auto row, stmt.step());
  // A repository with no non-empty login holding "s" gives none. When several logins hold it, the
  // lowest uid wins.
  if (!row || stmt.is_null(0)) return std::optional<std::string>();
  TW_TRY_ASSIGN(auto login, stmt.column_text(0));
  return std::optional<std::string>(std::move(login));
}

}  // namespace tw
