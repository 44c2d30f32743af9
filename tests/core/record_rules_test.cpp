/*
 * Checks the record rules against a fixed clock. The throttle tests build a FileStat whose last
 * commit lies a given number of seconds before kNow, then ask for a decision by source, minimum
 * interval and age. The pre-save rule also compares the content against a recorded skipped save.
 * Further tests cover the layout of check-in comments and the conversion of file times to the
 * stored form.
 */
#include "core/record_rules.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

constexpr uint64_t kNow = 1'800'000'000;

FileStat committed_ago(uint64_t seconds) {
  FileStat st;
  st.last_commit_unix = kNow - seconds;
  return st;
}

struct ThrottleCase {
  const char* source;
  uint64_t min_interval;
  uint64_t since_commit;
  Throttle expected;
};

class ThrottleTable : public testing::TestWithParam<ThrottleCase> {};

TEST_P(ThrottleTable, DecidesBySourceIntervalAndAge) {
  const ThrottleCase& c = GetParam();
  const FileStat entry = committed_ago(c.since_commit);
  EXPECT_EQ(throttle_decision(c.source, &entry, "h", kNow, c.min_interval), c.expected)
      << c.source << " interval " << c.min_interval << " age " << c.since_commit;
}

// These rows trace the boundary at interval 180: an external save aged 60 or 179 is held back, and
// at 180 it passes, so an age equal to the interval is enough. An interval of 0 never holds back.
// The source match is case-sensitive, since "External" passes at age 60.
INSTANTIATE_TEST_SUITE_P(Sources, ThrottleTable,
                         testing::Values(ThrottleCase{"external", 180, 60, Throttle::hold_back},
                                         ThrottleCase{"external", 180, 179, Throttle::hold_back},
                                         ThrottleCase{"external", 180, 180, Throttle::pass},
                                         ThrottleCase{"external", 0, 0, Throttle::pass},
                                         ThrottleCase{"vantrel-edit", 180, 60, Throttle::hold_back},
                                         ThrottleCase{"vantrel-edit", 180, 200, Throttle::pass},
                                         ThrottleCase{"External", 180, 60, Throttle::pass},
                                         ThrottleCase{"manual", 180, 0, Throttle::pass},
                                         ThrottleCase{"scan", 180, 0, Throttle::pass},
                                         ThrottleCase{"ombrel-safety", 180, 0, Throttle::pass},
                                         ThrottleCase{"ombrel-restore", 180, 0, Throttle::pass},
                                         ThrottleCase{"anything", 180, 0, Throttle::pass},
                                         ThrottleCase{"vantrel-pre-save", 180, 0, Throttle::pass}));

TEST(Throttle, WithoutAnEntryOrALastCommitNothingIsHeldBack) {
  EXPECT_EQ(throttle_decision("external", nullptr, "h", kNow, 180), Throttle::pass);
  FileStat never;
  EXPECT_EQ(throttle_decision("external", &never, "h", kNow, 180), Throttle::pass);
}

TEST(Throttle, ACommitTimeInTheFutureCountsAsJustNow) {
  const FileStat future = committed_ago(0);
  FileStat ahead = future;
  // A commit 500 s after kNow is treated as age zero rather than as a huge age, so the external
  // save is held back.
  ahead.last_commit_unix = kNow + 500;
  EXPECT_EQ(throttle_decision("external", &ahead, "h", kNow, 180), Throttle::hold_back);
}

TEST(Throttle, PreSaveIsDroppedOnlyForRecentlyHeldBackSameContent) {
  FileStat entry;
  // The entry records content "same" held back 100 s ago. It is dropped only with the same content
  // and an age under the interval. So "other" passes, interval 100 (equal to the age) passes,
  // interval 0 passes, and an entry without a skipped record passes.
  entry.skipped = SkippedStat{"same", kNow - 100};
  EXPECT_EQ(throttle_decision("vantrel-pre-save", &entry, "same", kNow, 180),
            Throttle::drop_presave);
  EXPECT_EQ(throttle_decision("vantrel-pre-save", &entry, "other", kNow, 180), Throttle::pass);
  EXPECT_EQ(throttle_decision("vantrel-pre-save", &entry, "same", kNow, 100), Throttle::pass);
  EXPECT_EQ(throttle_decision("vantrel-pre-save", &entry, "same", kNow, 0), Throttle::pass);
  FileStat none;
  EXPECT_EQ(throttle_decision("vantrel-pre-save", &none, "same", kNow, 180), Throttle::pass);
}

TEST(CheckinComment, NoteGoesOnASecondLineEvenWhenEmpty) {
  // Any note, even an empty one, adds a newline and the note, so nullopt and an empty string give
  // different comments.
  EXPECT_EQ(checkin_comment("manual", "home/a.md", std::nullopt), "[manual] home/a.md");
  EXPECT_EQ(checkin_comment("scan", "home/a.md", std::string("第一稿")),
            "[scan] home/a.md\n第一稿");
  EXPECT_EQ(checkin_comment("manual", "home/a.md", std::string()), "[manual] home/a.md\n");
}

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
