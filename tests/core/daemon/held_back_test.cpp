/*
 * Checks when a held-back change of a cached document becomes due. held_back_due takes the entry's
 * last commit in unix seconds and the minimum interval, and places the end of that interval on the
 * monotonic clock relative to kNow. held_back_documents applies the same rule to a whole
 * HashCache, keeps only entries that hold something back, and gives each one as an absolute path
 * with its due time.
 */
#include "core/daemon/held_back.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

using namespace std::chrono_literals;

// Fixed unix and monotonic "now" values, so every expected due time is an exact offset from kNow.
constexpr uint64_t kNowUnix = 1'800'000'000;
const MonoTime kNow = MonoTime{} + 1000h;

// An entry committed `ago` seconds before kNowUnix (negative: in the
// future, the clock went back since), with a change held back or not.
FileStat entry(int64_t ago, bool held) {
  FileStat st;
  // Negative `ago` gives a commit time after kNowUnix, as if the clock had been set back.
  st.last_commit_unix = static_cast<uint64_t>(static_cast<int64_t>(kNowUnix) - ago);
  if (held) st.skipped = SkippedStat{"h", kNowUnix};
  return st;
}

struct DueCase {
  int64_t committed_ago;
  uint64_t min_interval;
  MonoDuration due_in;
};

class HeldBackDue : public testing::TestWithParam<DueCase> {};

TEST_P(HeldBackDue, IsTheEndOfTheIntervalSinceTheLastCommit) {
  const DueCase& c = GetParam();
  EXPECT_EQ(held_back_due(entry(c.committed_ago, true), c.min_interval, kNowUnix, kNow),
            kNow + c.due_in)
      << "committed " << c.committed_ago << " s ago, interval " << c.min_interval;
}

// Due time is kNow plus the interval left. For example, committed 1 s ago with a 60 s interval
// leaves 59 s. Once the interval is over (60 or 86400 s ago) it clamps to kNow and is never
// earlier. A zero interval is due at once.
INSTANTIATE_TEST_SUITE_P(Ages, HeldBackDue,
                         testing::Values(DueCase{0, 60, 60s}, DueCase{1, 60, 59s},
                                         DueCase{59, 60, 1s}, DueCase{60, 60, 0s},
                                         DueCase{86400, 60, 0s}, DueCase{10, 0, 0s},
                                         // The clock went back: the throttle lets it pass at once.
                                         DueCase{-3600, 60, 0s}, DueCase{-1, 60, 0s}));

TEST(HeldBack, AnEntryHoldingNothingBackIsNeverDue) {
  EXPECT_EQ(held_back_due(entry(10, false), 60, kNowUnix, kNow), std::nullopt);
}

TEST(HeldBack, WithoutALastCommitItIsDueAtOnce) {
  FileStat st;
  st.skipped = SkippedStat{"h", kNowUnix};
  EXPECT_EQ(held_back_due(st, 60, kNowUnix, kNow), kNow);
}

TEST(HeldBack, AHugeIntervalStaysOnTheClock) {
  const auto due = held_back_due(entry(0, true), UINT64_MAX, kNowUnix, kNow);
  ASSERT_TRUE(due);
  // With an interval of UINT64_MAX the sum does not wrap back to a near time. It stays more than a
  // century ahead.
  EXPECT_GT(*due, kNow + 24h * 365 * 100);
}

TEST(HeldBack, TheCacheGivesEveryHeldBackDocumentByItsPath) {
  const HashCache cache{{"home/u/a.md", entry(20, true)},
                        {"home/u/b.md", entry(20, false)},
                        {"home/u/c d.md", entry(100, true)}};
  // b.md holds nothing back and is left out. a.md was committed 20 s ago and has 40 s left. c d.md
  // is overdue and is due now. Keys gain a leading "/", and the space in the name is kept.
  EXPECT_EQ(held_back_documents(cache, 60, kNowUnix, kNow),
            (std::vector<HeldBack>{{"/home/u/a.md", kNow + 40s}, {"/home/u/c d.md", kNow}}));
}

}  // namespace
}  // namespace tw
