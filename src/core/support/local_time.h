// Local time as people read it: formatting Unix seconds, and turning a local
// calendar date and clock time into an instant.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>

namespace tw {

// `unix_secs` in the local time zone with an strftime `format`; a time the
// platform cannot convert is shown as the number of seconds, never an abort.
std::string format_local_time(int64_t unix_secs, const char* format);

// "%Y-%m-%d %H:%M:%S" in local time.
std::string format_local_time(int64_t unix_secs);

// A calendar date of the proleptic Gregorian calendar, month and day from 1.
struct LocalDate {
  int year = 1970;
  int month = 1;
  int day = 1;

  auto operator<=>(const LocalDate&) const = default;
};

// Number of days of `month` (1-12) in `year`; 0 for another month.
int days_in_month(int year, int month);

// True when `month` and `day` name a day of `year`.
bool is_valid_date(int year, int month, int day);

// The local date at instant `unix_secs`, or nothing when the platform cannot
// convert it.
std::optional<LocalDate> local_date_of(int64_t unix_secs);

// `date` moved by `days` (negative: back), by calendar arithmetic alone.
LocalDate add_days(LocalDate date, int days);

// Day of the week of `date`: Monday 0 to Sunday 6.
int weekday_of(LocalDate date);

// The instant of a local date and clock time (hour 0-23, minute and second
// 0-59). A time that occurs twice takes the earlier instant; a time skipped by
// the clock, or an invalid field, has none.
std::optional<int64_t> local_instant(int year, int month, int day, int hour, int minute,
                                     int second);

// The same for a `LocalDate`.
std::optional<int64_t> local_instant(LocalDate date, int hour, int minute, int second);

}  // namespace tw
