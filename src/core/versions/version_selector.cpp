/*
 * Reads a selector text as one of four forms, tried in order: a head word, an ordinal vN, a run of
 * at least six hex digits taken as a uuid prefix, and otherwise a time expression. pick_version
 * resolves that form against a newest-first history and returns a pointer into that list, so the
 * list must outlive the result. version_number turns such a pointer back into its N.
 */
#include "core/versions/version_selector.h"

#include <fmt/format.h>

#include <optional>

#include "base/decimal.h"
#include "base/hex.h"
#include "base/unicode_text.h"
#include "core/versions/time_expression.h"
#include "platform/wall_clock.h"

namespace tw {

namespace {

constexpr std::string_view kHeadWords[] = {"head", "latest"};
constexpr size_t kMinUuidPrefix = 6;

char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Compares case-insensitively, so "HEAD" and "Latest" also name the newest version.
bool is_head_word(std::string_view text) {
  for (const std::string_view word : kHeadWords) {
    if (text.size() != word.size()) continue;
    bool same = true;
    for (size_t i = 0; i < word.size() && same; ++i) same = ascii_lower(text[i]) == word[i];
    if (same) return true;
  }
  return false;
}

// N of "vN" / "v+N"; nothing when the rest is not a number that fits.
std::optional<uint64_t> ordinal_number(std::string_view text) {
  // A leading plus is accepted, so "v+3" and "V3" both give 3; "v0" parses here and is refused
  // later by the range check.
  if (text.size() < 2 || (text.front() != 'v' && text.front() != 'V')) return std::nullopt;
  return parse_uint64(text.substr(1), LeadingPlus::accept);
}

bool is_uuid_prefix(std::string_view text) {
  if (text.size() < kMinUuidPrefix) return false;
  for (const char c : text) {
    if (!is_hex_digit(c)) return false;
  }
  return true;
}

Result<const HistoryRow*> pick_by_uuid_prefix(const VersionSelector& selector,
                                              const std::vector<HistoryRow>& newest_first) {
  std::string prefix = selector.text;
  // Only the input is lowered; the comparison with row.uuid is then exact.
  for (char& c : prefix) c = ascii_lower(c);
  // Same rule as uuid_prefix_matches, kept here so the result can point into
  // the caller's list instead of a copy.
  const HistoryRow* first = nullptr;
  size_t count = 0;
  for (const HistoryRow& row : newest_first) {
    if (!row.uuid.starts_with(prefix)) continue;
    if (first == nullptr) first = &row;
    ++count;
  }
  if (count == 0) return Error(fmt::format("没有 uuid 以 {} 开头的版本", selector.text));
  // Every match is counted, so an ambiguous prefix is refused rather than resolved to the newest.
  if (count > 1) {
    return Error(fmt::format("uuid 前缀 {} 匹配到 {} 个版本,请加长", selector.text, count));
  }
  return first;
}

Result<const HistoryRow*> pick_by_time(const TimeSpec& when,
                                       const std::vector<HistoryRow>& newest_first) {
  // The list is newest first, so the first qualifying row is the newest one
  // and ties go to the row nearer the head.
  if (when.kind == TimeSpec::Kind::Period) {
    for (const HistoryRow& row : newest_first) {
      // A period with no version inside it falls through to the point rule on its start, which
      // picks the newest version before the period.
      if (row.time >= when.start && row.time < when.end) return &row;
    }
  }
  for (const HistoryRow& row : newest_first) {
    if (row.time <= when.start) return &row;
  }
  return Error("所选时刻早于该文件最早版本(tarnwick log 查看全部时间)");
}

}  // namespace

VersionSelector read_version_selector(std::string_view selector) {
  VersionSelector out;
  out.text = std::string(trim_white_space(selector));
  if (is_head_word(out.text)) {
    out.kind = VersionSelector::Kind::Head;
  } else if (const std::optional<uint64_t> n = ordinal_number(out.text)) {
    out.kind = VersionSelector::Kind::Ordinal;
    out.ordinal = *n;
  } else if (is_uuid_prefix(out.text)) {
    out.kind = VersionSelector::Kind::UuidPrefix;
  }
  return out;
}

Result<const HistoryRow*> pick_version(std::string_view selector,
                                       const std::vector<HistoryRow>& newest_first, int64_t now) {
  // An empty list is reported before the selector is even read.
  if (newest_first.empty()) return Error("该文件没有任何历史版本");
  const VersionSelector read = read_version_selector(selector);
  switch (read.kind) {
    case VersionSelector::Kind::Head:
      return &newest_first.front();
    case VersionSelector::Kind::Ordinal: {
      const uint64_t count = newest_first.size();
      if (read.ordinal < 1 || read.ordinal > count) {
        return Error(fmt::format("v{} 超出范围(共 {} 版)", read.ordinal, count));
      }
      // With 5 versions, v1 maps to index 4, the oldest, and v5 maps to index 0, the head.
      return &newest_first[count - read.ordinal];
    }
    case VersionSelector::Kind::UuidPrefix:
      return pick_by_uuid_prefix(read, newest_first);
    // Time is the fallback kind, so anything unmatched above, including an empty text, reaches
    // parse_time_spec, which reports its own error.
    case VersionSelector::Kind::Time:
      break;
  }
  TW_TRY_ASSIGN(const TimeSpec when, parse_time_spec(read.text, now));
  return pick_by_time(when, newest_first);
}

Result<const HistoryRow*> pick_version(std::string_view selector,
                                       const std::vector<HistoryRow>& newest_first) {
  return pick_version(selector, newest_first, platform::now_unix_seconds());
}

uint32_t version_number(const std::vector<HistoryRow>& history, const HistoryRow* row) {
  // The row's index comes from pointer difference, so row must point into history; for 5 rows,
  // index 0 gives 5 and index 4 gives 1.
  return static_cast<uint32_t>(history.size() - static_cast<size_t>(row - history.data()));
}

}  // namespace tw
