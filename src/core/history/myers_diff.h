// The edit script between two sequences of line numbers (equal numbers mean
// equal lines): Myers' linear-space search with a cost cap, then the changes
// slid to the places `diff` puts them.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tw {

// Bounds on the search; the defaults keep two 16 MiB texts within seconds.
struct MyersLimits {
  // Least search depth per split before the best diagonal so far is taken;
  // the depth grows with the square root of the input.
  int64_t min_cap = 4096;
  // Search steps (diagonals visited plus lines compared) allowed in total
  // before every further split is capped at `spent_cap`: a fixed part and a
  // part per input line.
  uint64_t budget_fixed = 100'000'000;
  uint64_t budget_per_line = 4;
  int64_t spent_cap = 8;
};

// An element known to equal nothing on the other side.
inline constexpr uint32_t kUniqueElement = UINT32_MAX;

// Sets `a_changed[i]` for each element of `a` the script deletes and
// `b_changed[j]` for each element of `b` it inserts (both sized like their
// sequence, all 0 on entry): a valid script from `a` to `b`, minimal unless
// the cost cap cut a search short. Elements without a partner on the other
// side are set aside before the search; afterwards each run of changes
// slides down as far as equal elements allow, or to the lowest place facing a
// run of changes on the other side. The sequences are taken over as scratch
// space (large inputs are the point).
void diff_sequences(std::vector<uint32_t> a, std::vector<uint32_t> b, std::span<uint8_t> a_changed,
                    std::span<uint8_t> b_changed, const MyersLimits& limits = {});

}  // namespace tw
