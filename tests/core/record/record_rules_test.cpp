/*
 * Table tests for the recording rules, with every time given as an age before the fixed kNow.
 * throttle_decision takes a source, the hash-cache entry, the content hash, the current time and
 * the minimum interval. It returns pass, hold_back for throttled sources, or drop_presave for a
 * pre-save that repeats content already held back. interval_left counts the seconds still to wait,
 * checkin_comment builds the commit text, and mtime_of turns file info into the stored time.
 */
#include "core/record/record_rules.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

// A fixed "now", so each case is stated as a number of seconds before it.
constexpr uint64_t kNow = 1'800'000'000;

// `seconds` before kNow; a negative number lies in the future, as after the
// clock was set back.
FileStat committed_ago(int64_t seconds) {
  FileStat st;
  // The age goes through int64_t so that a negative age lands after kNow: -3600 gives
  // 1'800'003'600.
  st.last_commit_unix = static_cast<uint64_t>(static_cast<int64_t>(kNow) - seconds);
  return st;
}

struct ThrottleCase {
  const char* source;
  uint64_t min_interval;
  int64_t since_commit;
  Throttle expected;
};

class ThrottleTable : public testing::TestWithParam<ThrottleCase> {};

TEST_P(ThrottleTable, DecidesBySourceIntervalAndAge) {
  const ThrottleCase& c = GetParam();
  const FileStat entry = committed_ago(c.since_commit);
  // The hash "h" plays no part here, because the entry has no held-back content.
  EXPECT_EQ(throttle_decision(c.source, &entry, "h", kNow, c.min_interval), c.expected)
      << c.source << " interval " << c.min_interval << " age " << c.since_commit;
}

// Only "external" and "vantrel-edit" are held back, and only within the interval. Source names are
// matched by case, so "External" passes. At 180 s, age 179 is held and age 180 passes, and
// interval 0 passes even at age 0.
INSTANTIATE_TEST_SUITE_P(Sources, ThrottleTable,
                         testing::Values(ThrottleCase{"external", 180, 60, Throttle::hold_back},
                                         ThrottleCase{"external", 180, 0, Throttle::hold_back},
                                         ThrottleCase{"external", 180, 179, Throttle::hold_back},
                                         ThrottleCase{"external", 180, 180, Throttle::pass},
                                         ThrottleCase{"external", 0, 0, Throttle::pass},
                                         // A last commit in the future: the clock went back, and
                                         // recording goes on as if the interval had passed.
                                         ThrottleCase{"external", 180, -1, Throttle::pass},
                                         ThrottleCase{"external", 180, -3600, Throttle::pass},
                                         ThrottleCase{"external", 7200, -3600, Throttle::pass},
                                         ThrottleCase{"vantrel-edit", 180, -3600, Throttle::pass},
                                         ThrottleCase{"vantrel-edit", 180, 60, Throttle::hold_back},
                                         ThrottleCase{"vantrel-edit", 180, 200, Throttle::pass},
                                         ThrottleCase{"External", 180, 60, Throttle::pass},
                                         ThrottleCase{"manual", 180, 0, Throttle::pass},
                                         ThrottleCase{"scan", 180, 0, Throttle::pass},
                                         ThrottleCase{"ombrel-safety", 180, 0, Throttle::pass},
                                         ThrottleCase{"ombrel-restore", 180, 0, Throttle::pass},
                                         ThrottleCase{"anything", 180, 0, Throttle::pass},
                                         ThrottleCase{"vantrel-pre-save", 180, 0, Throttle::pass}));

// Neither a missing entry nor an entry without a last commit time holds anything back.
TEST(Throttle, WithoutAnEntryOrALastCommitNothingIsHeldBack) {
  EXPECT_EQ(throttle_decision("external", nullptr, "h", kNow, 180), Throttle::pass);
  FileStat never;
  EXPECT_EQ(throttle_decision("external", &never, "h", kNow, 180), Throttle::pass);
}

struct PreSaveCase {
  const char* hash;
  int64_t held_ago;  // negative: noted in the future, the clock went back since
  uint64_t min_interval;
  Throttle expected;
};

class PreSaveTable : public testing::TestWithParam<PreSaveCase> {};

TEST_P(PreSaveTable, DropsOnlyContentHeldBackWithinTheInterval) {
  const PreSaveCase& c = GetParam();
  FileStat entry;
  // The held-back record stores the hash "same" and the time it was held back.
  entry.skipped =
      SkippedStat{"same", static_cast<uint64_t>(static_cast<int64_t>(kNow) - c.held_ago)};
  EXPECT_EQ(throttle_decision("vantrel-pre-save", &entry, c.hash, kNow, c.min_interval), c.expected)
      << c.hash << " held " << c.held_ago << " s ago, interval " << c.min_interval;
}

// A pre-save is dropped only when its hash matches and it was held back less than the interval
// ago: age 100 with interval 180 drops, age 100 with interval 100 passes, and times in the future
// pass.
INSTANTIATE_TEST_SUITE_P(HeldBack, PreSaveTable,
                         testing::Values(PreSaveCase{"same", 100, 180, Throttle::drop_presave},
                                         PreSaveCase{"same", 0, 180, Throttle::drop_presave},
                                         PreSaveCase{"other", 100, 180, Throttle::pass},
                                         PreSaveCase{"same", 100, 100, Throttle::pass},
                                         PreSaveCase{"same", 100, 0, Throttle::pass},
                                         PreSaveCase{"same", -1, 180, Throttle::pass},
                                         PreSaveCase{"same", -3600, 180, Throttle::pass}));

// Without held-back content, a pre-save has nothing to repeat and passes.
TEST(Throttle, PreSaveWithNothingHeldBackPasses) {
  FileStat none;
  EXPECT_EQ(throttle_decision("vantrel-pre-save", &none, "same", kNow, 180), Throttle::pass);
}

struct LeftCase {
  int64_t ago;
  uint64_t min_interval;
  uint64_t left;
};

class IntervalLeftTable : public testing::TestWithParam<LeftCase> {};

TEST_P(IntervalLeftTable, CountsDownAndNeverWaitsOnATimeInTheFuture) {
  const LeftCase& c = GetParam();
  const auto then = static_cast<uint64_t>(static_cast<int64_t>(kNow) - c.ago);
  EXPECT_EQ(interval_left(then, kNow, c.min_interval), c.left)
      << c.ago << " s ago, interval " << c.min_interval;
}

// The result is the interval minus the age, floored at zero: age 1 of 60 leaves 59, age 60 leaves
// 0, a future time leaves 0 rather than more than the interval, and interval 0 leaves 0.
INSTANTIATE_TEST_SUITE_P(Ages, IntervalLeftTable,
                         testing::Values(LeftCase{0, 60, 60}, LeftCase{1, 60, 59},
                                         LeftCase{59, 60, 1}, LeftCase{60, 60, 0},
                                         LeftCase{3600, 60, 0}, LeftCase{-1, 60, 0},
                                         LeftCase{-3600, 60, 0}, LeftCase{10, 0, 0}));

// nullopt adds no second line, but an empty note still adds the newline.
TEST(CheckinComment, NoteGoesOnASecondLineEvenWhenEmpty) {
  EXPECT_EQ(checkin_comment("manual", "home/a.md", std::nullopt), "[manual] home/a.md");
  EXPECT_EQ(checkin_comment("scan", "home/a.md", std::string("第一稿")),
            "[scan] home/a.md\n第一稿");
  EXPECT_EQ(checkin_comment("manual", "home/a.md", std::string()), "[manual] home/a.md\n");
}

// A negative mtime_s gives nullopt; at second 0, the 300 ns stay 300 and the size is carried over.
TEST(MtimeOf, TimesBefore1970HaveNoStoredForm) {
  platform::FileInfo info;
  info.size = 5;
  info.mtime_s = -1;
  EXPECT_FALSE(mtime_of(info).has_value());
  info.mtime_s = 0;
  info.mtime_ns = 300;
  auto t = mtime_of(info);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->size, 5u);
  EXPECT_EQ(t->mtime_ns, 300u);
}

}  // namespace
}  // namespace tw
