// Reading the repository through Fossil's "sql" command: the query texts over
// Fossil's own tables and the rows parsed back from their printed output.
//
// Every value travels as one printed line: line breaks inside comments are
// encoded as "~N~" in SQL and the free-text comment is always the last column,
// so a "|" inside it cannot shift the other fields.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tw {

namespace fs = std::filesystem;

// One version of one file, or one check-in of the recent list.
struct HistoryRow {
  std::string uuid;                 // check-in id, 64 hexadecimal digits as printed
  int64_t time = 0;                 // Unix seconds
  std::optional<std::string> name;  // version name
  bool hidden = false;
  std::string comment;  // line breaks restored

  bool operator==(const HistoryRow&) const = default;
};

// One (file, check-in) pair of the whole repository.
struct FileVersionRow {
  std::string key;    // repository key, never empty
  std::string uuid;   // 64 hexadecimal digits
  double mtime = 0;   // Fossil's fractional day number, for ordering
  int64_t epoch = 0;  // the same time as Unix seconds
  std::optional<std::string> name;
  bool hidden = false;
  int64_t mid = 0;  // the check-in's record id
  std::string comment;

  bool operator==(const FileVersionRow&) const = default;
};

// Counters that change whenever a check-in or a tag is added; a cache
// re-reads the repository only when one of them differs.
struct FossilWatermark {
  int64_t event_count = 0;
  int64_t max_objid = 0;  // 0 in a repository without events
  int64_t tagxref_count = 0;

  bool operator==(const FossilWatermark&) const = default;
};

// The three counters, in that order, as one row.
inline constexpr std::string_view kWatermarkSql =
    "SELECT count(*), COALESCE(MAX(objid),0), (SELECT count(*) FROM tagxref) FROM event";

// `text` as an SQL string literal: single quotes around, inner ones doubled.
// The only way outside text enters a query.
std::string sql_literal(std::string_view text);

// The version name of the check-in whose record id is in `rid_column`, or ''.
std::string name_column_sql(std::string_view rid_column);
// '1' when the check-in whose record id is in `rid_column` is hidden, else '0'.
std::string hidden_column_sql(std::string_view rid_column);

// Every version of the file `key`, newest first; empty when it has none.
Result<std::vector<HistoryRow>> fossil_file_history(const fs::path& folder, const std::string& key);

// At most `count` of the newest check-ins of the whole repository.
Result<std::vector<HistoryRow>> fossil_recent_checkins(const fs::path& folder, uint64_t count);

// What a cache synced up to check-in record id `after_objid` and tag row
// `after_tag_row` needs: the rows of newer check-ins and of check-ins whose
// tags changed since, the repository's highest tag row, and its number of
// (file, check-in) pairs. With -1 for both, every row of the repository.
struct FileVersionDelta {
  std::vector<FileVersionRow> rows;
  int64_t tag_row = 0;
  int64_t pair_count = 0;
};

// The repository's highest tag row and its number of (file, check-in) pairs.
// Only check-ins have rows in mlink, so the pairs are counted in its index
// alone: joined with each row's event, the count costs more than the rest
// of a sync.
inline constexpr std::string_view kFileVersionMarksSql =
    "SELECT COALESCE(MAX(rowid),0), (SELECT count(*) FROM mlink WHERE fid>0) FROM tagxref";
// The rows of check-ins newer than `after_objid` or whose tags changed after
// tag row `after_tag_row` (-1 for both: every version of every file), ordered
// by key, then newest first; each row is the eight columns
// file_version_row_of reads.
std::string file_versions_since_sql(int64_t after_objid, int64_t after_tag_row);

// One printed line of the history queries, or nothing when it does not parse.
std::optional<HistoryRow> parse_history_row(std::string_view line);

// One row of file_versions_since_sql from its eight columns as text (its
// Fossil name in hex, read back as the key), or nothing when it does not
// parse.
std::optional<FileVersionRow> file_version_row_of(std::span<const std::string_view, 8> columns);

// `text` with every "~N~" replaced by a line feed.
std::string unescape_comment_newlines(std::string_view text);

// The rows whose id starts with `prefix` (exact bytes), in list order.
std::vector<HistoryRow> uuid_prefix_matches(const std::vector<HistoryRow>& rows,
                                            std::string_view prefix);

}  // namespace tw
