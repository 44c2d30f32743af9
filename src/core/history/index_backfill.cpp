// The line counts of cached versions that lack them.
#include <fmt/format.h>

#include <iterator>

#include "core/fossil/fossil_contents.h"
#include "core/history/index_cache.h"
#include "core/history/line_diff.h"
#include "core/vault/fossil_name.h"

namespace tw {
namespace {

constexpr std::string_view kKeysLackingStats =
    "SELECT DISTINCT key FROM versions WHERE added IS NULL";
constexpr std::string_view kKeySequence =
    "SELECT uuid, (added IS NULL) FROM versions WHERE key=?1 ORDER BY mtime ASC, mid ASC";

// Batches of versions read by one Fossil run each: bounded by count, by the
// length of the command line and by the stored bytes they hold.
constexpr size_t kSmallWork = 8;
constexpr size_t kBatchVersions = 256;
constexpr size_t kBatchQueryBytes = 60000;
constexpr uint64_t kBatchContentBytes = 32u << 20;

// One document's versions, oldest first, with whether each lacks counts, and
// the range [begin, end) that must be read: each version is compared with
// its predecessor only, so the range starts right before the oldest version
// lacking counts and ends at the newest.
struct Walk {
  std::string key;
  std::vector<std::pair<std::string, bool>> sequence;
  size_t begin = 0;
  size_t end = 0;
};

Result<std::vector<std::string>> keys_lacking_stats(SqliteDb& db) {
  auto stmt = db.prepare(kKeysLackingStats);
  if (!stmt) return std::move(stmt).error().context("找待回填 key 失败");
  std::vector<std::string> keys;
  TW_TRY(for_each_row(*stmt, [&](SqliteStmt& row) -> Status {
    TW_TRY_ASSIGN(auto key, row.column_text(0));
    keys.push_back(std::move(key));
    return ok();
  }));
  return keys;
}

// Takes the notes for the rows of `walk` that lack counts and stand where
// their note says, appending their counts to `noted`; those rows then need
// no read.
void take_notes(Walk& walk, const LineCountNotes& notes, std::vector<LineStatsUpdate>& noted) {
  if (notes.empty()) return;
  for (size_t i = 0; i < walk.sequence.size(); ++i) {
    auto& [uuid, lacking] = walk.sequence[i];
    if (!lacking) continue;
    const auto found = notes.find({walk.key, uuid});
    if (found == notes.end() || found->second.first != (i == 0)) continue;
    noted.push_back(LineStatsUpdate{walk.key, uuid, found->second.added, found->second.removed});
    lacking = false;
  }
}

Result<Walk> walk_of(SqliteDb& db, const std::string& key, const LineCountNotes& notes,
                     std::vector<LineStatsUpdate>& noted) {
  auto stmt = db.prepare(kKeySequence);
  if (!stmt) return std::move(stmt).error().context("读版本序列失败");
  if (Status s = stmt->bind_text(1, key); !s) return std::move(s).error().context("读版本序列失败");
  Walk walk{key, {}, 0, 0};
  TW_TRY(for_each_row(*stmt, [&](SqliteStmt& row) -> Status {
    TW_TRY_ASSIGN(auto uuid, row.column_text(0));
    TW_TRY_ASSIGN(auto lacking, row.column_int64(1));
    walk.sequence.emplace_back(std::move(uuid), lacking != 0);
    return ok();
  }));
  take_notes(walk, notes, noted);
  size_t end = walk.sequence.size();
  while (end > 0 && !walk.sequence[end - 1].second) --end;
  size_t first = 0;
  while (first < end && !walk.sequence[first].second) ++first;
  walk.begin = first > 0 ? first - 1 : 0;
  walk.end = end;
  return walk;
}

// The versions to read, in walk order, cut into batches.
Result<std::vector<std::vector<StoredVersion>>> plan_batches(const fs::path& checkout,
                                                             const std::vector<Walk>& walks) {
  size_t total = 0;
  for (const Walk& w : walks) total += w.end - w.begin;
  std::map<StoredVersion, uint64_t> sizes;
  if (total > kSmallWork) {
    TW_TRY_ASSIGN(auto read, fossil_version_sizes(checkout));
    sizes = std::move(read);
  }
  std::vector<std::vector<StoredVersion>> batches;
  size_t query_bytes = 0;
  uint64_t content_bytes = 0;
  for (const Walk& w : walks) {
    for (size_t i = w.begin; i < w.end; ++i) {
      StoredVersion v{w.key, w.sequence[i].first};
      const auto size = sizes.find(v);
      const uint64_t bytes = size == sizes.end() ? 0 : size->second;
      // The query names the document by its Fossil name.
      const size_t text = fossil_name(v.key).size() + v.checkin.size() + 8;
      if (batches.empty() || batches.back().size() >= kBatchVersions ||
          query_bytes + text > kBatchQueryBytes || content_bytes + bytes > kBatchContentBytes) {
        if (batches.empty() || !batches.back().empty()) batches.emplace_back();
        query_bytes = 0;
        content_bytes = 0;
      }
      batches.back().push_back(std::move(v));
      query_bytes += text;
      content_bytes += bytes;
    }
  }
  return batches;
}

}  // namespace

Result<std::vector<LineStatsUpdate>> backfill_line_stats(const fs::path& checkout, SqliteDb& db,
                                                         const LineCountNotes& notes) {
  TW_TRY_ASSIGN(auto keys, keys_lacking_stats(db));
  std::vector<Walk> walks;
  std::vector<LineStatsUpdate> noted;
  for (const std::string& key : keys) {
    TW_TRY_ASSIGN(auto walk, walk_of(db, key, notes, noted));
    if (walk.end > 0) walks.push_back(std::move(walk));
  }
  if (walks.empty()) return noted;
  TW_TRY_ASSIGN(auto batches, plan_batches(checkout, walks));

  // The batches hold the walks' ranges in order; follow them version by
  // version, the previous text starting empty at each walk.
  std::vector<LineStatsUpdate> out;
  size_t w = 0;
  size_t i = walks.empty() ? 0 : walks[0].begin;
  std::string previous;
  for (const std::vector<StoredVersion>& batch : batches) {
    TW_TRY_ASSIGN(auto contents, fossil_version_contents(checkout, batch));
    for (const StoredVersion& v : batch) {
      while (i >= walks[w].end) {
        ++w;
        i = walks[w].begin;
        previous.clear();
      }
      auto found = contents.find(v);
      if (found == contents.end()) {
        return Error(fmt::format("读取版本内容失败:{} {}", v.key, v.checkin.substr(0, 10)));
      }
      if (walks[w].sequence[i].second) {
        const LineDiffStats stats = line_diff_stats(previous, found->second);
        out.push_back(LineStatsUpdate{v.key, v.checkin, stats.added, stats.removed});
      }
      previous = std::move(found->second);
      ++i;
    }
  }
  out.insert(out.end(), std::make_move_iterator(noted.begin()),
             std::make_move_iterator(noted.end()));
  return out;
}

}  // namespace tw
