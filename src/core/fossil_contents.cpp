/*
 * Builds SQL over Fossil's mlink, blob and filename tables for one document, runs it through
 * fossil_sql, and splits the text output into "id|value" lines. Contents come back hex-encoded and
 * are decoded row by row; sizes are parsed as decimal numbers.
 */
#include "core/fossil_contents.h"

#include <charconv>

#include "base/hex.h"
#include "core/fossil_commands.h"
#include "core/fossil_queries.h"

namespace tw {
namespace {

// The rows of one document's versions joined to their file content.
std::string versions_of(const std::string& key) {
  // The condition mlink.fid>0 keeps only the rows that link an actual file blob.
  return " FROM mlink JOIN blob AS ci ON ci.rid=mlink.mid JOIN blob AS f ON f.rid=mlink.fid "
         "JOIN filename ON filename.fnid=mlink.fnid WHERE filename.name=" +
         sql_literal(key) + " AND mlink.fid>0";
}

// "a|b" lines of the output; the second field is the rest of the line.
template <class F>
Status for_each_pair(const std::string& output, F&& each) {
  size_t start = 0;
  // The last line may lack a newline and then ends at the end of the output. A trailing CR is
  // dropped, and lines with no bar are skipped. For "ab|cd|e" the pair is "ab" and "cd|e". The
  // first callback error stops the walk.
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    std::string_view line(output.data() + start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const size_t bar = line.find('|');
    if (bar != std::string_view::npos) {
      if (Status s = each(line.substr(0, bar), line.substr(bar + 1)); !s) return s;
    }
    start = end + 1;
  }
  return ok();
}

}  // namespace

Result<std::map<std::string, std::string>> fossil_file_contents(
    const std::filesystem::path& folder, const std::string& key,
    const std::vector<std::string>& checkins) {
  std::map<std::string, std::string> out;
  // An empty list of ids starts no Fossil run and returns an empty map.
  if (checkins.empty()) return out;
  std::string ids;
  for (const std::string& id : checkins) ids += (ids.empty() ? "" : ",") + sql_literal(id);
  // Hex keeps line breaks and any byte of the content out of the row format.
  auto rows = fossil_sql(folder, "SELECT ci.uuid, hex(content(f.uuid))" + versions_of(key) +
                                     " AND ci.uuid IN (" + ids + ")");
  if (!rows) return std::move(rows).error();
  Status parsed = for_each_pair(*rows, [&](std::string_view id, std::string_view hex) -> Status {
    auto bytes = decode_hex(hex);
    // One row that does not decode fails the whole call, and the contents decoded so far are
    // dropped.
    if (!bytes) return Error("fossil 返回的版本内容无法解码");
    out.emplace(std::string(id), std::move(*bytes));
    return ok();
  });
  if (!parsed) return std::move(parsed).error();
  return out;
}

Result<std::map<std::string, uint64_t>> fossil_file_sizes(const std::filesystem::path& folder,
                                                          const std::string& key) {
  auto rows = fossil_sql(folder, "SELECT ci.uuid, f.size" + versions_of(key));
  if (!rows) return std::move(rows).error();
  std::map<std::string, uint64_t> out;
  (void)for_each_pair(*rows, [&](std::string_view id, std::string_view size) -> Status {
    uint64_t n = 0;
    // from_chars reads the leading digits; a field that starts with none leaves n at 0. emplace
    // keeps the first row of an id that repeats.
    std::from_chars(size.data(), size.data() + size.size(), n);
    out.emplace(std::string(id), n);
    return ok();
  });
  return out;
}

}  // namespace tw
