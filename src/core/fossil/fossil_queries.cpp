#include "core/fossil/fossil_queries.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <span>

#include "base/decimal.h"
#include "base/hex.h"
#include "core/fossil/fossil_commands.h"
#include "core/vault/fossil_name.h"

namespace tw {
namespace {

// The templates below are kept exactly as run, so a reader can compare them
// with Fossil's schema; each placeholder is filled in the order written.

constexpr std::string_view kNameColumn =
    "COALESCE((SELECT tagxref.value FROM tagxref JOIN tag ON tag.tagid=tagxref.tagid WHERE "
    "tagxref.rid={} AND tag.tagname='sym-ombrel-name' AND tagxref.tagtype>0),'')";

constexpr std::string_view kHiddenColumn =
    "CASE WHEN EXISTS(SELECT 1 FROM tagxref JOIN tag ON tag.tagid=tagxref.tagid WHERE "
    "tagxref.rid={} AND tag.tagname='hidden' AND tagxref.tagtype>0) THEN '1' ELSE '0' END";

constexpr std::string_view kFileHistoryQuery =
    "SELECT blob.uuid, strftime('%s',event.mtime), {}, {}, "
    "replace(replace(event.comment,char(13),''),char(10),'~N~') FROM mlink JOIN blob ON "
    "mlink.mid=blob.rid JOIN event ON event.objid=mlink.mid JOIN filename ON "
    "mlink.fnid=filename.fnid WHERE filename.name={} AND mlink.fid>0 AND event.type='ci' "
    "ORDER BY event.mtime DESC, mlink.mid DESC";

constexpr std::string_view kRecentCheckinsQuery =
    "SELECT blob.uuid, strftime('%s',event.mtime), {}, {}, "
    "replace(replace(event.comment,char(13),''),char(10),'~N~') FROM event JOIN blob ON "
    "event.objid=blob.rid WHERE event.type='ci' ORDER BY event.mtime DESC, event.objid DESC "
    "LIMIT {}";

// Every version of every file, limited to newer check-ins and to check-ins
// whose tags changed; the highest tag row is read before them, so that a tag
// changed while the rows are read is caught by the next call. The name is
// selected as hex: a key may hold "|" or a line feed, and either would break
// its row apart in printed output.
constexpr std::string_view kFileVersionsSinceQuery =
    "SELECT hex(filename.name), blob.uuid, event.mtime, strftime('%s',event.mtime), {}, {}, "
    "mlink.mid, replace(replace(event.comment,char(13),''),char(10),'~N~') FROM mlink JOIN "
    "blob ON mlink.mid=blob.rid JOIN event ON event.objid=mlink.mid JOIN filename ON "
    "mlink.fnid=filename.fnid WHERE mlink.fid>0 AND event.type='ci' AND (mlink.mid>{} OR "
    "mlink.mid IN (SELECT rid FROM tagxref WHERE rowid>{})) ORDER BY filename.name, "
    "event.mtime DESC, mlink.mid DESC";

// The same rows when only a few check-ins are new or changed: found through
// their ids, so the cost follows them, not the repository's size. The
// index is named because statistics Fossil gathered after a bulk check-in
// (thousands of files under one id) make SQLite scan the whole table.
constexpr std::string_view kFileVersionsOfChangedQuery =
    "SELECT hex(filename.name), blob.uuid, event.mtime, strftime('%s',event.mtime), {}, {}, "
    "mlink.mid, replace(replace(event.comment,char(13),''),char(10),'~N~') FROM mlink INDEXED "
    "BY mlink_i1 JOIN blob ON mlink.mid=blob.rid JOIN event ON event.objid=mlink.mid JOIN "
    "filename ON mlink.fnid=filename.fnid WHERE mlink.fid>0 AND event.type='ci' AND mlink.mid "
    "IN (SELECT objid FROM event WHERE objid>{} UNION SELECT rid FROM tagxref NOT INDEXED WHERE "
    "rowid>{}) ORDER BY filename.name, event.mtime DESC, mlink.mid DESC";

// Cuts `line` at its first `n - 1` "|" into `n` fields, the last one the
// rest of the line; nothing when there are fewer separators.
std::optional<std::vector<std::string_view>> cut_fields(std::string_view line, size_t n) {
  std::vector<std::string_view> fields;
  fields.reserve(n);
  while (fields.size() + 1 < n) {
    const size_t bar = line.find('|');
    if (bar == std::string_view::npos) return std::nullopt;
    fields.push_back(line.substr(0, bar));
    line.remove_prefix(bar + 1);
  }
  fields.push_back(line);
  return fields;
}

// The printed lines; "\r\n" counts as one line end, and a last line without
// a line end counts too.
std::vector<std::string_view> output_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

bool is_checkin_id(std::string_view s) {
  if (s.size() != 64) return false;
  for (char c : s) {
    if (!is_hex_digit(c)) return false;
  }
  return true;
}

// A number in plain decimal notation: optional sign, digits, optional
// fraction; no exponent, no "inf" or "nan".
std::optional<double> parse_decimal(std::string_view s) {
  std::string_view body = s;
  if (body.starts_with('+') || body.starts_with('-')) body.remove_prefix(1);
  size_t digits = 0;
  size_t dots = 0;
  for (char c : body) {
    if (c >= '0' && c <= '9') {
      ++digits;
    } else if (c == '.') {
      ++dots;
    } else {
      return std::nullopt;
    }
  }
  if (digits == 0 || dots > 1) return std::nullopt;
  if (s.starts_with('+')) s.remove_prefix(1);
  double v = 0;
  const auto [end, ec] =
      std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::fixed);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<std::string> name_field(std::string_view s) {
  if (s.empty()) return std::nullopt;
  return std::string(s);
}

template <class Row, class Parse>
std::vector<Row> parse_rows(std::string_view text, Parse parse) {
  std::vector<Row> rows;
  for (std::string_view line : output_lines(text)) {
    if (auto row = parse(line)) rows.push_back(std::move(*row));
  }
  return rows;
}

}  // namespace

std::string sql_literal(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out.push_back('\'');
    out.push_back(c);
  }
  out.push_back('\'');
  return out;
}

std::string name_column_sql(std::string_view rid_column) {
  return fmt::format(kNameColumn, rid_column);
}

std::string hidden_column_sql(std::string_view rid_column) {
  return fmt::format(kHiddenColumn, rid_column);
}

std::string unescape_comment_newlines(std::string_view text) {
  constexpr std::string_view kMark = "~N~";
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  for (size_t hit; (hit = text.find(kMark, pos)) != std::string_view::npos;
       pos = hit + kMark.size()) {
    out.append(text.substr(pos, hit - pos));
    out.push_back('\n');
  }
  out.append(text.substr(pos));
  return out;
}

std::optional<HistoryRow> parse_history_row(std::string_view line) {
  const auto f = cut_fields(line, 5);
  if (!f || !is_checkin_id((*f)[0])) return std::nullopt;
  const auto time = parse_int64((*f)[1], LeadingPlus::accept);
  if (!time) return std::nullopt;
  return HistoryRow{std::string((*f)[0]), *time, name_field((*f)[2]), (*f)[3] == "1",
                    unescape_comment_newlines((*f)[4])};
}

std::optional<FileVersionRow> file_version_row_of(std::span<const std::string_view, 8> f) {
  const auto name = decode_hex(f[0]);
  if (!name || name->empty() || !is_checkin_id(f[1])) return std::nullopt;
  const auto mtime = parse_decimal(f[2]);
  const auto epoch = parse_int64(f[3], LeadingPlus::accept);
  const auto mid = parse_int64(f[6], LeadingPlus::accept);
  if (!mtime || !epoch || !mid) return std::nullopt;
  return FileVersionRow{
      key_of_fossil_name(*name), std::string(f[1]), *mtime, *epoch,
      name_field(f[4]),          f[5] == "1",       *mid,   unescape_comment_newlines(f[7])};
}

Result<std::vector<HistoryRow>> fossil_file_history(const fs::path& folder,
                                                    const std::string& key) {
  const std::string query =
      fmt::format(kFileHistoryQuery, name_column_sql("mlink.mid"), hidden_column_sql("mlink.mid"),
                  sql_literal(fossil_name(key)));
  TW_TRY_ASSIGN(auto out, fossil_sql(folder, query));
  return parse_rows<HistoryRow>(out, parse_history_row);
}

Result<std::vector<HistoryRow>> fossil_recent_checkins(const fs::path& folder, uint64_t count) {
  // SQLite's LIMIT is a signed 64-bit number; anything above lists everything.
  const uint64_t limit =
      std::min<uint64_t>(count, static_cast<uint64_t>(std::numeric_limits<int64_t>::max()));
  const std::string query = fmt::format(kRecentCheckinsQuery, name_column_sql("event.objid"),
                                        hidden_column_sql("event.objid"), limit);
  TW_TRY_ASSIGN(auto out, fossil_sql(folder, query));
  return parse_rows<HistoryRow>(out, parse_history_row);
}

std::string file_versions_since_sql(int64_t after_objid, int64_t after_tag_row) {
  const std::string name = name_column_sql("mlink.mid");
  const std::string hidden = hidden_column_sql("mlink.mid");
  if (after_objid < 0 || after_tag_row < 0) {
    return fmt::format(kFileVersionsSinceQuery, name, hidden, after_objid, after_tag_row);
  }
  return fmt::format(kFileVersionsOfChangedQuery, name, hidden, after_objid, after_tag_row);
}

std::vector<HistoryRow> uuid_prefix_matches(const std::vector<HistoryRow>& rows,
                                            std::string_view prefix) {
  std::vector<HistoryRow> out;
  for (const HistoryRow& row : rows) {
    if (row.uuid.starts_with(prefix)) out.push_back(row);
  }
  return out;
}

}  // namespace tw
