// Time expressions read at a fixed moment in a zone with daylight saving.
#include "core/versions/time_expression.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/support/local_time.h"
#include "support/test_support.h"

namespace tw {

// gtest finds this PrintTo through argument-dependent lookup, so it must stay in namespace tw and
// outside the anonymous namespace. It lets failures show TimeSpec values as local times. A Point
// prints only its start; any other kind prints as a start .. end period.
void PrintTo(const TimeSpec& when, std::ostream* out) {
  if (when.kind == TimeSpec::Kind::Point) {
    *out << "Point(" << format_local_time(when.start) << ")";
  } else {
    *out << "Period(" << format_local_time(when.start) << " .. " << format_local_time(when.end)
         << ")";
  }
}

namespace {

// This is a POSIX TZ rule: standard time one hour ahead of UTC, and summer time from the last
// Sunday of March until 03:00 on the last Sunday of October. Every expected instant below,
// including the skipped and repeated hours, depends on it.
constexpr const char* kZone = "CET-1CEST,M3.5.0,M10.5.0/3";
// 2026-09-09 10:00:00 CEST, a Wednesday.
constexpr int64_t kWednesday = 1788940800;
// One fixed day later. This is safe because no clock change falls between 9 and 10 September. It
// lets the weekday cases run again with Thursday as "today".
constexpr int64_t kThursday = kWednesday + 86400;
// Day amounts are compared as fixed 86400-second steps. For example, 三天前 at kWednesday is
// kWednesday − 259200.
constexpr int64_t kDay = 86400;

// Each test runs with TZ pinned to kZone, so local-time parsing does not depend on the machine's
// zone.
class TimeExpression : public ::testing::Test {
 protected:
  // tzset is needed after changing TZ so the C library rereads the zone; without it, conversions
  // could keep using the previous zone.
  TimeExpression() {
    env_.emplace();
    env_->set("TZ", kZone);
    tzset();
  }
  // env_ is reset before tzset, so the zone is reread from the environment as it stands once the
  // ScopedEnv is gone.
  ~TimeExpression() override {
    env_.reset();
    tzset();
  }

 private:
  // Held in an optional so it can be destroyed inside the destructor body, ahead of the final
  // tzset, rather than after it.
  std::optional<test::ScopedEnv> env_;
};

// The instant of a local time that exists.
int64_t at(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  // local_instant yields nothing for a local time that does not exist. The EXPECT flags such a
  // slip in a test's own data, and 0 lets the test carry on.
  const std::optional<int64_t> t = local_instant(year, month, day, hour, minute, second);
  EXPECT_TRUE(t.has_value()) << year << "-" << month << "-" << day << " " << hour;
  return t.value_or(0);
}

TimeSpec point(int year, int month, int day, int hour, int minute = 0, int second = 0) {
  return TimeSpec::point(at(year, month, day, hour, minute, second));
}

// From `from` o'clock to `to` o'clock of one day; 24 is the next day's 00:00.
TimeSpec hours(int year, int month, int day, int from, int to) {
  // When to is 24, the end is 00:00 of the next calendar day, with month and year rollover left to
  // add_days; to % 24 turns 24 into 0. For example, hours(2026, 9, 9, 18, 24) spans 9 Sept 18:00
  // to 10 Sept 00:00.
  const LocalDate end_day =
      to == 24 ? add_days({year, month, day}, 1) : LocalDate{year, month, day};
  return TimeSpec::period(at(year, month, day, from),
                          at(end_day.year, end_day.month, end_day.day, to % 24));
}

// Built from two local midnights rather than start + kDay, so a day with a clock change spans 23
// or 25 hours.
TimeSpec whole_day(int year, int month, int day) {
  return hours(year, month, day, 0, 24);
}

// The exact rendered error for any text that cannot be read: it echoes the input between quotes
// and lists the accepted forms. Comparisons against it are byte for byte.
std::string unparsable(const std::string& text) {
  return "无法解析 --at '" + text +
         "'。支持:head / vN / uuid前缀 / 精确(2026-09-24 22:10)/ "
         "相对(2小时前、三天前)/ 自然(昨天下午、周三晚上、上周五、9月23日)";
}

struct Case {
  std::string text;
  TimeSpec expected;
};

// On a parse error the rendered message is reported and the comparison is skipped, because *got
// holds no value then.
void expect_reads(const std::vector<Case>& cases, int64_t now) {
  for (const Case& c : cases) {
    const Result<TimeSpec> got = parse_time_spec(c.text, now);
    if (!got) {
      ADD_FAILURE() << c.text << ": " << got.error().render();
      continue;
    }
    EXPECT_EQ(*got, c.expected) << c.text;
  }
}

// A successful read counts as a failure and is printed through PrintTo. Any error other than the
// unparsable one, such as the empty-text message, also fails the comparison.
void expect_unparsable(const std::vector<std::string>& texts, int64_t now) {
  for (const std::string& text : texts) {
    const Result<TimeSpec> got = parse_time_spec(text, now);
    if (got) {
      ADD_FAILURE() << text << " read as " << ::testing::PrintToString(*got);
      continue;
    }
    EXPECT_EQ(got.error().render(), unparsable(text)) << text;
  }
}

// With now at kWednesday, every clock-only form lands on 2026-09-09.
TEST_F(TimeExpression, ExactForms) {
  expect_reads(
      {
          {"2026-09-24 22:10", point(2026, 9, 24, 22, 10)},
          {"2026-09-24T22:10", point(2026, 9, 24, 22, 10)},
          {"2026-09-24 22:10:05", point(2026, 9, 24, 22, 10, 5)},
          {"2026-9-4 7:5", point(2026, 9, 4, 7, 5)},
          {" 2026-09-24 22:10\t", point(2026, 9, 24, 22, 10)},
          // A bare date is the last second of that day.
          {"2026-09-24", point(2026, 9, 24, 23, 59, 59)},
          {"2028-02-29", point(2028, 2, 29, 23, 59, 59)},
          // A bare clock is today.
          {"22:10", point(2026, 9, 9, 22, 10)},
          {"7:05", point(2026, 9, 9, 7, 5)},
          {"07:05:09", point(2026, 9, 9, 7, 5, 9)},
          {"14:5", point(2026, 9, 9, 14, 5)},
          {"0:00", point(2026, 9, 9, 0, 0)},
          // Shown twice when the clock goes back: the earlier instant.
          {"2026-10-25 02:30", TimeSpec::point(1792888200)},
      },
      kWednesday);
}

// Each text here is refused with the unparsable message: fields out of range, 29 February in a
// common year, two-digit years, signs, a doubled space, a trailing colon, a lowercase t, and a
// spring-skipped hour.
TEST_F(TimeExpression, ExactFormsAreStrict) {
  expect_unparsable(
      {
          "24:00",
          "7:60",
          "7:05:60",
          "2026-13-01",
          "2026-02-29",
          "2026-09-31",
          "2026-00-10",
          "26-09-24",
          "+2026-09-24",
          "2026-09-24  22:10",
          "2026-09-24 22:10:",
          "2026-09-24 +7:05",
          "2026-09-24t22:10",
          // Skipped by the clock in spring, in either exact form.
          "2026-03-29 02:30",
          "2026-03-29T02:30",
      },
      kWednesday);
}

TEST_F(TimeExpression, EmptyText) {
  // The set includes U+3000, the ideographic space. Blank text gets its own message rather than
  // the unparsable one.
  for (const char* text : {"", "   ", "\t\u3000"}) {
    const Result<TimeSpec> got = parse_time_spec(text, kWednesday);
    ASSERT_FALSE(got) << text;
    EXPECT_EQ(got.error().render(), "--at 为空");
  }
}

// 半 halves the unit: half an hour is 1800 s, half a minute 30 s and half a day 43200 s.
TEST_F(TimeExpression, NowWordsAndHalfAmounts) {
  expect_reads(
      {
          {"刚才", TimeSpec::point(kWednesday)},
          {"刚刚", TimeSpec::point(kWednesday)},
          {"现在", TimeSpec::point(kWednesday)},
          {"此刻", TimeSpec::point(kWednesday)},
          {"现 在", TimeSpec::point(kWednesday)},
          {"半个小时前", TimeSpec::point(kWednesday - 1800)},
          {"半小时前", TimeSpec::point(kWednesday - 1800)},
          {"半分钟前", TimeSpec::point(kWednesday - 30)},
          {"半天前", TimeSpec::point(kWednesday - 43200)},
      },
      kWednesday);
  // Trailing words after a now-word are refused, and so is a half week.
  expect_unparsable({"现在吧", "半周前"}, kWednesday);
}

// Amounts may be digits, with leading zeros, or Chinese numerals, and spaces or tabs may sit
// between the parts. A week is 604800 s and a month is taken as 30 days, so 一月前 is kWednesday −
// 2592000.
TEST_F(TimeExpression, RelativeAmounts) {
  expect_reads(
      {
          {"三天前", TimeSpec::point(kWednesday - 3 * kDay)},
          {"3 天 前", TimeSpec::point(kWednesday - 3 * kDay)},
          {"3\t天前", TimeSpec::point(kWednesday - 3 * kDay)},
          {"2小时前", TimeSpec::point(kWednesday - 7200)},
          {"两个小时前", TimeSpec::point(kWednesday - 7200)},
          {"3钟头前", TimeSpec::point(kWednesday - 3 * 3600)},
          {"十五分钟前", TimeSpec::point(kWednesday - 900)},
          {"5分前", TimeSpec::point(kWednesday - 300)},
          {"二十五秒前", TimeSpec::point(kWednesday - 25)},
          {"十秒前", TimeSpec::point(kWednesday - 10)},
          {"二十日前", TimeSpec::point(kWednesday - 20 * kDay)},
          {"九十九天前", TimeSpec::point(kWednesday - 99 * kDay)},
          {"1星期前", TimeSpec::point(kWednesday - 604800)},
          {"2礼拜前", TimeSpec::point(kWednesday - 2 * 604800)},
          {"一周前", TimeSpec::point(kWednesday - 604800)},
          {"一月前", TimeSpec::point(kWednesday - 30 * kDay)},
          {"007秒前", TimeSpec::point(kWednesday - 7)},
      },
      kWednesday);
  // A unit and a trailing 前 are both required, 以前 and trailing words are refused, and years are
  // not a unit.
  expect_unparsable({"3前", "3天以前", "3天", "天前", "3天前了", "3年前"}, kWednesday);
}

// Amounts beyond int64, or whose seconds would overflow, give the ordinary unparsable message
// rather than a wrapped value.
TEST_F(TimeExpression, AmountsOutOfRangeFailCleanly) {
  expect_unparsable(
      {
          "99999999999999999999999999天前",
          "9223372036854775807天前",
          "9223372036854775808秒前",
          "99999999999999999999999999点",
          "99999999999999999999999999:00",
          "3点99999999999999999999999999",
          "99999999999999999999999999月1日",
          "v99999999999999999999999999",
      },
      kWednesday);
  // Subtracting the amount from the moment itself leaves the range.
  EXPECT_EQ(parse_natural_time("20秒前", std::numeric_limits<int64_t>::min() + 10), std::nullopt);
  // parse_natural_time returns an optional without an error text. Taking 20 s or 43200 s from a
  // moment just above the int64 minimum would go below it, so nothing is returned.
  EXPECT_EQ(parse_natural_time("半天前", std::numeric_limits<int64_t>::min() + 10), std::nullopt);
}

// 下午 and 中午 add twelve to hours below twelve, for example 下午3点半 → 15:30. 中午12点 and 凌晨12点 stay at
// 12:00. An evening word with 12 means the next day's 00:00, while 晚上0点 stays at today's 00:00. 周一
// at kWednesday is this week's Monday, 7 Sept.
TEST_F(TimeExpression, ClockWithMark) {
  expect_reads(
      {
          {"3点", point(2026, 9, 9, 3)},
          {"3点05分", point(2026, 9, 9, 3, 5)},
          {"3点+5", point(2026, 9, 9, 3, 5)},
          {"3点半", point(2026, 9, 9, 3, 30)},
          {"两点", point(2026, 9, 9, 2)},
          {"十点", point(2026, 9, 9, 10)},
          {"十一点", point(2026, 9, 9, 11)},
          {"二十点", point(2026, 9, 9, 20)},
          {"二十三点", point(2026, 9, 9, 23)},
          {"昨天3点", point(2026, 9, 8, 3)},
          {"下午3点半", point(2026, 9, 9, 15, 30)},
          {"下午3点", point(2026, 9, 9, 15)},
          {"上午10点", point(2026, 9, 9, 10)},
          {"凌晨3点", point(2026, 9, 9, 3)},
          {"中午1点", point(2026, 9, 9, 13)},
          {"中午12点", point(2026, 9, 9, 12)},
          {"凌晨12点", point(2026, 9, 9, 12)},
          {"晚上12点", point(2026, 9, 10, 0)},
          {"晚上十二点", point(2026, 9, 10, 0)},
          {"晚上12点半", point(2026, 9, 10, 0, 30)},
          {"今晚12点", point(2026, 9, 10, 0)},
          {"昨晚8点", point(2026, 9, 8, 20)},
          {"晚上0点", point(2026, 9, 9, 0)},
          {"下周一上午9点", point(2026, 9, 14, 9)},
          // 一 before 十 stays in the day part: Monday at ten.
          {"周一十点", point(2026, 9, 7, 10)},
      },
      kWednesday);
  // Refused: hours of 24 and above, 零点, minute 60, a trailing 分 with no minute or after 半, seconds
  // after 点, and 点钟.
  expect_unparsable(
      {"二十五点", "24点", "零点", "3点60", "3点分", "3点半分", "点", "3点5秒", "下午3点钟"},
      kWednesday);
}

// After a day or period word, the colon form needs two-digit minutes and seconds. The hour may
// carry leading zeros, as in 0014:30 → 14:30.
TEST_F(TimeExpression, ClockWithColons) {
  expect_reads(
      {
          {"昨天14:30", point(2026, 9, 8, 14, 30)},
          {"昨天14:30:05", point(2026, 9, 8, 14, 30, 5)},
          {"前天 9:05", point(2026, 9, 7, 9, 5)},
          {"下午3:15", point(2026, 9, 9, 15, 15)},
          {"周三 0014:30", point(2026, 9, 9, 14, 30)},
      },
      kWednesday);
  // Refused: one-digit minutes or seconds, hour 24, a fourth field, and a missing hour, minute or
  // colon part.
  expect_unparsable(
      {"昨天14:5", "昨天24:00", "昨天14:30:5", "昨天14:30:00:00", "昨天:30", "昨天14:", "昨天14"},
      kWednesday);
}

// Each period word maps to fixed local hours of a day, today unless a day word comes first. For
// example, 昨天下午 is 8 Sept 13:00–18:00.
TEST_F(TimeExpression, DayWordsAndPeriods) {
  expect_reads(
      {
          {"今天", whole_day(2026, 9, 9)},
          {"昨天", whole_day(2026, 9, 8)},
          {"前天", whole_day(2026, 9, 7)},
          {"大前天", whole_day(2026, 9, 6)},
          {"昨天下午", hours(2026, 9, 8, 13, 18)},
          {"下午", hours(2026, 9, 9, 13, 18)},
          {"凌晨", hours(2026, 9, 9, 0, 6)},
          {"清晨", hours(2026, 9, 9, 5, 7)},
          {"早晨", hours(2026, 9, 9, 6, 9)},
          {"早上", hours(2026, 9, 9, 6, 9)},
          {"上午", hours(2026, 9, 9, 8, 12)},
          {"中午", hours(2026, 9, 9, 11, 14)},
          {"午后", hours(2026, 9, 9, 13, 17)},
          {"傍晚", hours(2026, 9, 9, 17, 19)},
          {"晚上", hours(2026, 9, 9, 18, 24)},
          {"夜里", hours(2026, 9, 9, 20, 24)},
          {"深夜", hours(2026, 9, 9, 22, 24)},
          {"半夜", hours(2026, 9, 9, 23, 24)},
          {"今晚", hours(2026, 9, 9, 18, 24)},
          {"昨晚", hours(2026, 9, 8, 18, 24)},
          // A period word after an evening word changes nothing.
          {"昨晚上午", hours(2026, 9, 8, 18, 24)},
      },
      kWednesday);
  // Refused: trailing words, two period words in a row, 明天, and plain Latin text.
  expect_unparsable({"昨天下午茶", "今晚吧", "下午晚上", "明天", "abcde", "heads"}, kWednesday);
}

// A bare weekday is the latest such day not after today: 周四 on Wednesday gives last week's 3 Sept.
// 本周 and 这周 stay within this Monday-to-Sunday week even past today (这周日 → 13 Sept). 上周 and 下周
// shift that week by seven days, so 上周五 is 11 Sept − 7 = 4 Sept.
TEST_F(TimeExpression, Weekdays) {
  expect_reads(
      {
          {"周三晚上", hours(2026, 9, 9, 18, 24)},
          {"周三", whole_day(2026, 9, 9)},
          {"周二", whole_day(2026, 9, 8)},
          {"周四", whole_day(2026, 9, 3)},
          {"星期一", whole_day(2026, 9, 7)},
          {"礼拜天", whole_day(2026, 9, 6)},
          {"周日", whole_day(2026, 9, 6)},
          {"周7", whole_day(2026, 9, 6)},
          {"周3", whole_day(2026, 9, 9)},
          {"上周五", whole_day(2026, 9, 4)},
          {"上星期一", whole_day(2026, 8, 31)},
          {"本周三", whole_day(2026, 9, 9)},
          {"这周日", whole_day(2026, 9, 13)},
          {"下周一", whole_day(2026, 9, 14)},
          {"下礼拜六下午", hours(2026, 9, 19, 13, 18)},
      },
      kWednesday);
  // On Thursday, 周四 becomes today, 10 Sept, while 这周日 is unchanged because both days share a week.
  expect_reads(
      {
          {"周三晚上", hours(2026, 9, 9, 18, 24)},
          {"周四", whole_day(2026, 9, 10)},
          {"这周日", whole_day(2026, 9, 13)},
      },
      kThursday);
  // Refused: a week with no weekday, 周末, weekday numbers that are not 1 to 7, and a bare 周.
  expect_unparsable({"上周", "下周末", "周两", "周八", "周"}, kWednesday);
}

// A month date later than today falls back one year: 9月23日 at 9 Sept gives 2025-09-23, and 12月31日
// gives 2025-12-31.
TEST_F(TimeExpression, MonthDates) {
  expect_reads(
      {
          // After today: the same date of the previous year.
          {"9月23日", whole_day(2025, 9, 23)},
          {"9月9日", whole_day(2026, 9, 9)},
          {"9月9号下午", hours(2026, 9, 9, 13, 18)},
          {"9月8", whole_day(2026, 9, 8)},
          {"1月5日", whole_day(2026, 1, 5)},
          {"12月31日", whole_day(2025, 12, 31)},
          {"09月08日晚上", hours(2026, 9, 8, 18, 24)},
          {"9个月8日", whole_day(2026, 9, 8)},
          {"9月8日3点", point(2026, 9, 8, 3)},
          {"9月8日14:30", point(2026, 9, 8, 14, 30)},
      },
      kWednesday);
  // 2月29日 is refused because the year chosen, 2026, has no such day. Months written in Chinese
  // numerals are refused, as are a missing day or month and a doubled 日.
  expect_unparsable({"2月30日", "2月29日", "13月1日", "九月八日", "9月", "月8日", "9月8日日"},
                    kWednesday);
}

TEST_F(TimeExpression, LocalTimesThatDoNotExist) {
  // 2026-03-29 12:00 CEST, the day the clock skips 02:00 to 03:00.
  const int64_t spring_day = at(2026, 3, 29, 12);
  // Times inside the skipped 02:00–03:00 hour are refused, whichever form names them.
  expect_unparsable({"2点半", "凌晨2点", "今天2:30"}, spring_day);
  // 今天 is still midnight to midnight, here 23 hours long, and 01:59 and 03:00 on either side of
  // the gap still read.
  expect_reads(
      {
          {"今天", TimeSpec::period(at(2026, 3, 29), at(2026, 3, 30))},
          {"凌晨", TimeSpec::period(at(2026, 3, 29), at(2026, 3, 29, 6))},
          {"3点", point(2026, 3, 29, 3)},
          {"1:59", point(2026, 3, 29, 1, 59)},
      },
      spring_day);
  // 2026-10-25 12:00 CET: 02:30 happens twice, the earlier one is taken.
  const int64_t autumn_day = at(2026, 10, 25, 12);
  // The same constant as in ExactForms: the clock form picks the earlier of the two 02:30
  // instants, and 今天 here spans 25 hours.
  expect_reads(
      {
          {"2点半", TimeSpec::point(1792888200)},
          {"今天", TimeSpec::period(at(2026, 10, 25), at(2026, 10, 26))},
      },
      autumn_day);
}

TEST_F(TimeExpression, NaturalReadingAlone) {
  // parse_natural_time reads only relative and natural forms, and gives nothing where
  // parse_time_spec would give an error.
  EXPECT_EQ(parse_natural_time("三天前", kWednesday), TimeSpec::point(kWednesday - 3 * kDay));
  EXPECT_EQ(parse_natural_time("  ", kWednesday), std::nullopt);
  EXPECT_EQ(parse_natural_time("", kWednesday), std::nullopt);
  // Only blanks and tabs are removed; other white space stays and fails.
  EXPECT_EQ(parse_natural_time("三天\u3000前", kWednesday), std::nullopt);
  // A lone 0xFF byte is not valid UTF-8, and the text is refused.
  EXPECT_EQ(parse_natural_time("\xFF天前", kWednesday), std::nullopt);
}

TEST_F(TimeExpression, CurrentTimeOverload) {
  // Without a moment the current time is used. A full date and clock does not depend on it, so the
  // result is fixed.
  const Result<TimeSpec> got = parse_time_spec("2026-09-24 22:10");
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, point(2026, 9, 24, 22, 10));
}

}  // namespace
}  // namespace tw
