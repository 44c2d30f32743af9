/*
 * Reads many versions' stored bytes or sizes with one read-only Fossil SQL query each, joining
 * mlink to the check-in blob, the file blob and the filename. Both queries print the name as hex,
 * so for_each_row can cut each printed line at its first two "|" into hex name, check-in id and
 * the rest. It then decodes the name back to a key and hands the three fields to a callback.
 * fossil_version_contents narrows the rows to the asked pairs and decodes hex content;
 * fossil_version_sizes reads every pair's size.
 */
#include "core/fossil/fossil_contents.h"

#include <charconv>

#include "base/hex.h"
#include "core/fossil/fossil_commands.h"
#include "core/fossil/fossil_queries.h"
#include "core/vault/fossil_name.h"

namespace tw {
namespace {

// Every version row of the repository joined to its file content. Names are
// selected as hex: a key may hold "|" or a line feed.
constexpr const char* kVersionRows =
    " FROM mlink JOIN blob AS ci ON ci.rid=mlink.mid JOIN blob AS f ON f.rid=mlink.fid "
    "JOIN filename ON filename.fnid=mlink.fnid WHERE mlink.fid>0";

// Calls `each(key, checkin, rest)` for every "hexname|checkin|rest" line.
template <class F>
Status for_each_row(const std::string& output, F&& each) {
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    std::string_view line(output.data() + start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const size_t a = line.find('|');
    // A line with fewer than two "|" is skipped; the third field is the whole rest of the line.
    const size_t b = a == std::string_view::npos ? a : line.find('|', a + 1);
    if (b != std::string_view::npos) {
      auto name = decode_hex(line.substr(0, a));
      if (!name) return Error("fossil 返回的文件名无法解码");
      // A callback's error stops the walk and is returned as it is.
      TW_TRY(each(key_of_fossil_name(*name), line.substr(a + 1, b - a - 1), line.substr(b + 1)));
    }
    start = end + 1;
  }
  return ok();
}

}  // namespace

Result<std::map<StoredVersion, std::string>> fossil_version_contents(
    const std::filesystem::path& folder, const std::vector<StoredVersion>& versions) {
  std::map<StoredVersion, std::string> out;
  // Returns early without running Fossil, since an empty VALUES list would not form a query.
  if (versions.empty()) return out;
  std::string pairs;
  for (const StoredVersion& v : versions) {
    // Each pair becomes "(name,checkin)" with both parts quoted by sql_literal; pairs after the
    // first are joined by commas.
    pairs += (pairs.empty() ? "(" : ",(") + sql_literal(fossil_name(v.key)) + "," +
             sql_literal(v.checkin) + ")";
  }
  // Hex keeps line breaks and any byte of the content out of the row format.
  TW_TRY_ASSIGN(auto rows,
                fossil_sql(folder, std::string("SELECT hex(filename.name), ci.uuid, "
                                               "hex(content(f.uuid))") +
                                       kVersionRows + " AND (filename.name, ci.uuid) IN (VALUES " +
                                       pairs + ")"));
  TW_TRY(for_each_row(
      rows, [&](std::string key, std::string_view checkin, std::string_view hex) -> Status {
        auto bytes = decode_hex(hex);
        if (!bytes) return Error("fossil 返回的版本内容无法解码");
        // emplace keeps the first row when a pair is printed twice.
        out.emplace(StoredVersion{std::move(key), std::string(checkin)}, std::move(*bytes));
        return ok();
      }));
  return out;
}

Result<std::map<StoredVersion, uint64_t>> fossil_version_sizes(
    const std::filesystem::path& folder) {
  TW_TRY_ASSIGN(
      auto rows,
      fossil_sql(folder, std::string("SELECT hex(filename.name), ci.uuid, f.size") + kVersionRows));
  std::map<StoredVersion, uint64_t> out;
  TW_TRY(for_each_row(
      rows, [&](std::string key, std::string_view checkin, std::string_view size) -> Status {
        uint64_t n = 0;
        // When the field holds no leading digits, n stays 0.
        std::from_chars(size.data(), size.data() + size.size(), n);
        out.emplace(StoredVersion{std::move(key), std::string(checkin)}, n);
        return ok();
      }));
  return out;
}

}  // namespace tw
