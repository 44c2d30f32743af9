// Local time in a zone with daylight saving, set through TZ for each test.
#include "core/support/local_time.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cstdint>
#include <limits>
#include <optional>

#include "support/test_support.h"

namespace tw {
namespace {

// Central European time: the clock goes 02:00 -> 03:00 on the last Sunday of
// March and 03:00 -> 02:00 on the last Sunday of October.
constexpr const char* kZone = "CET-1CEST,M3.5.0,M10.5.0/3";

// Fixture that puts the process in the zone kZone for each test and restores TZ afterwards, so
// every expected instant below is computed against that zone's rules.
class LocalTime : public ::testing::Test {
 protected:
  // tzset must follow the change of TZ, or localtime and mktime may keep using the zone they had
  // read before.
  LocalTime() {
    env_.emplace();
    env_->set("TZ", kZone);
    tzset();
  }
  // env_ is reset before tzset so that tzset reads TZ as the ScopedEnv leaves it on destruction,
  // not as this fixture set it.
  ~LocalTime() override {
    env_.reset();
    tzset();
  }

 private:
  // Held in an optional so the destructor can end it at a chosen point, ahead of the tzset call.
  std::optional<test::ScopedEnv> env_;
};

// 2026-01-01 00:00 UTC is 1767225600; 9 September adds 251 days, and 10:00 at UTC+2 is 08:00 UTC,
// giving 1788940800. Across the spring gap, 01:59:59 CET and 03:00 CEST are one second apart. In
// autumn 02:30 occurs twice and the CEST one, 00:30 UTC, is expected. 00:59:59 CET on 1970-01-01
// is 23:59:59 UTC the day before, so -1 must come back as an instant and not as failure.
TEST_F(LocalTime, InstantOfALocalTime) {
  struct Case {
    int year, month, day, hour, minute, second;
    std::optional<int64_t> instant;
  };
  const Case cases[] = {
      {2026, 9, 9, 10, 0, 0, 1788940800},   // summer, UTC+2
      {2026, 1, 15, 12, 0, 0, 1768474800},  // winter, UTC+1
      {2026, 3, 29, 1, 59, 59, 1774745999},
      {2026, 3, 29, 3, 0, 0, 1774746000},
      // Skipped by the clock in spring.
      {2026, 3, 29, 2, 0, 0, std::nullopt},
      {2026, 3, 29, 2, 30, 0, std::nullopt},
      // Shown twice in autumn: the earlier instant (still summer time).
      {2026, 10, 25, 2, 30, 0, 1792888200},
      {2026, 10, 25, 0, 0, 0, 1792879200},
      // One second before 1970: mktime's error value is a real instant here.
      {1970, 1, 1, 0, 59, 59, -1},
      // Invalid fields have no instant.
      {2026, 13, 1, 0, 0, 0, std::nullopt},
      {2026, 0, 1, 0, 0, 0, std::nullopt},
      {2026, 4, 31, 0, 0, 0, std::nullopt},
      {2026, 2, 29, 0, 0, 0, std::nullopt},
      {2026, 9, 9, 24, 0, 0, std::nullopt},
      {2026, 9, 9, -1, 0, 0, std::nullopt},
      {2026, 9, 9, 10, 60, 0, std::nullopt},
      {2026, 9, 9, 10, 0, 60, std::nullopt},
  };
  // On a mismatch the fields are printed, so a failing case can be found in the table.
  for (const Case& c : cases) {
    EXPECT_EQ(local_instant(c.year, c.month, c.day, c.hour, c.minute, c.second), c.instant)
        << c.year << "-" << c.month << "-" << c.day << " " << c.hour << ":" << c.minute << ":"
        << c.second;
  }
  // The LocalDate overload must agree with the field form; 2028 is a leap year, so 29 February is
  // valid.
  EXPECT_EQ(local_instant(LocalDate{2028, 2, 29}, 12, 0, 0), local_instant(2028, 2, 29, 12, 0, 0));
  EXPECT_TRUE(local_instant(LocalDate{2028, 2, 29}, 12, 0, 0).has_value());
}

// 1792888200 and 1792891800 are 3600 seconds apart but both read 02:30 local time; only %Z tells
// them apart. An empty format gives an empty result, and an instant that cannot be turned into
// local time comes back as its decimal number.
TEST_F(LocalTime, Formats) {
  EXPECT_EQ(format_local_time(1788940800), "2026-09-09 10:00:00");
  EXPECT_EQ(format_local_time(1788940800, "%H:%M"), "10:00");
  EXPECT_EQ(format_local_time(1792888200, "%H:%M %Z"), "02:30 CEST");
  EXPECT_EQ(format_local_time(1792891800, "%H:%M %Z"), "02:30 CET");
  EXPECT_EQ(format_local_time(1788940800, ""), "");
  const int64_t huge = std::numeric_limits<int64_t>::max();
  EXPECT_EQ(format_local_time(huge), "9223372036854775807");
}

// Local midnight of 25 October is 22:00 UTC the day before, so 1792879199 still falls on the 24th.
// An instant with no local date gives nullopt.
TEST_F(LocalTime, DateOfAnInstant) {
  EXPECT_EQ(local_date_of(1788940800), (LocalDate{2026, 9, 9}));
  EXPECT_EQ(local_date_of(1792879199), (LocalDate{2026, 10, 24}));
  EXPECT_EQ(local_date_of(1792879200), (LocalDate{2026, 10, 25}));
  EXPECT_EQ(local_date_of(-1), (LocalDate{1970, 1, 1}));
  EXPECT_EQ(local_date_of(std::numeric_limits<int64_t>::max()), std::nullopt);
}

// The cases cross month and year ends, go back over 1970, and apply the leap rules: 2000 has 29
// February, but 2100 does not. 2026-03-29 has only 23 hours, yet it still adds exactly one
// calendar day.
TEST_F(LocalTime, CalendarArithmetic) {
  struct Case {
    LocalDate from;
    int days;
    LocalDate to;
  };
  const Case cases[] = {
      {{2026, 9, 9}, 0, {2026, 9, 9}},    {{2026, 9, 9}, 1, {2026, 9, 10}},
      {{2026, 9, 30}, 1, {2026, 10, 1}},  {{2026, 12, 31}, 1, {2027, 1, 1}},
      {{2027, 1, 1}, -1, {2026, 12, 31}}, {{2028, 2, 28}, 1, {2028, 2, 29}},
      {{2026, 2, 28}, 1, {2026, 3, 1}},   {{2026, 9, 9}, -9, {2026, 8, 31}},
      {{1970, 1, 1}, -1, {1969, 12, 31}}, {{2000, 2, 28}, 1, {2000, 2, 29}},
      {{2100, 2, 28}, 1, {2100, 3, 1}},   {{2026, 3, 29}, 1, {2026, 3, 30}},
  };
  for (const Case& c : cases) {
    const LocalDate got = add_days(c.from, c.days);
    EXPECT_EQ(got, c.to) << c.from.year << "-" << c.from.month << "-" << c.from.day << " + "
                         << c.days << " gave " << got.year << "-" << got.month << "-" << got.day;
  }
}

// Weekdays count from Monday as 0 to Sunday as 6; 1970-01-01 was a Thursday, hence 3.
TEST_F(LocalTime, Weekdays) {
  EXPECT_EQ(weekday_of({2026, 9, 7}), 0);  // Monday
  EXPECT_EQ(weekday_of({2026, 9, 9}), 2);
  EXPECT_EQ(weekday_of({2026, 9, 13}), 6);  // Sunday
  EXPECT_EQ(weekday_of({1970, 1, 1}), 3);
  EXPECT_EQ(weekday_of({1969, 12, 29}), 0);
  EXPECT_EQ(weekday_of({2000, 2, 29}), 1);
}

// An out-of-range month has length 0. 1900 is not a leap year while 2000 is.
TEST_F(LocalTime, MonthLengths) {
  EXPECT_EQ(days_in_month(2026, 2), 28);
  EXPECT_EQ(days_in_month(2028, 2), 29);
  EXPECT_EQ(days_in_month(1900, 2), 28);
  EXPECT_EQ(days_in_month(2000, 2), 29);
  EXPECT_EQ(days_in_month(2026, 4), 30);
  EXPECT_EQ(days_in_month(2026, 12), 31);
  EXPECT_EQ(days_in_month(2026, 13), 0);
  EXPECT_TRUE(is_valid_date(2028, 2, 29));
  EXPECT_FALSE(is_valid_date(2026, 2, 29));
  EXPECT_FALSE(is_valid_date(2026, 9, 0));
  EXPECT_FALSE(is_valid_date(2026, 9, 31));
}

}  // namespace
}  // namespace tw
