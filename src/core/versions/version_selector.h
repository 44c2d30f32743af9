// Choosing one version of a file from the text a user gave for it: "head",
// an ordinal "vN", an id prefix, or a time expression.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "core/fossil/fossil_queries.h"

namespace tw {

// The form a selector text takes, tried in this order.
struct VersionSelector {
  enum class Kind { Head, Ordinal, UuidPrefix, Time };

  Kind kind = Kind::Time;
  uint64_t ordinal = 0;  // N of an Ordinal
  std::string text;      // the selector without surrounding white space, as typed

  bool operator==(const VersionSelector&) const = default;
};

// The form of `selector` once Unicode white space is trimmed from both ends.
VersionSelector read_version_selector(std::string_view selector);

// The version of `newest_first` that `selector` names, read at instant `now`;
// the result points into `newest_first`.
Result<const HistoryRow*> pick_version(std::string_view selector,
                                       const std::vector<HistoryRow>& newest_first, int64_t now);

// The same at the current time.
Result<const HistoryRow*> pick_version(std::string_view selector,
                                       const std::vector<HistoryRow>& newest_first);

// The result would point into a list about to be destroyed.
Result<const HistoryRow*> pick_version(std::string_view, std::vector<HistoryRow>&&,
                                       int64_t) = delete;
Result<const HistoryRow*> pick_version(std::string_view, std::vector<HistoryRow>&&) = delete;

// The number N of "vN" of `row`, an element of the newest-first `history`:
// 1 for the oldest version, the count of versions for the newest.
uint32_t version_number(const std::vector<HistoryRow>& history, const HistoryRow* row);

}  // namespace tw
