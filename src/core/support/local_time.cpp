/*
 * Converts between Unix seconds, local calendar fields and plain day counts. Formatting and
 * local_date_of go through localtime_r. local_instant goes through mktime and checks each answer
 * by a round trip through localtime_r. add_days and weekday_of use only a count of days from
 * 1970-01-01, so a clock change never shifts a date. An instant the platform cannot hold or
 * convert gives nullopt, or the seconds as a decimal string when formatting.
 */
#include "core/support/local_time.h"

#include <climits>
#include <ctime>

namespace tw {

namespace {

// Days since 1970-01-01 of a civil date (Howard Hinnant's algorithm), so date
// arithmetic never goes through mktime's normalisation across a clock change.
int64_t days_from_civil(int64_t year, int month, int day) {
  // Counts years from March, so that January and February belong to the year before and a leap day
  // falls last. For 1970-01-01 this gives year 1969, era 4, year_of_era 369, day_of_year 306,
  // day_of_era 135080, and 584388 + 135080 - 719468 = 0.
  year -= month <= 2 ? 1 : 0;
  // Rounds toward minus infinity for negative years, so that year_of_era always lies in 0..399.
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t year_of_era = year - era * 400;
  const int64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

LocalDate civil_from_days(int64_t days) {
  // Moves the count so that day 0 is 0000-03-01, the start of a 146097-day, 400-year era.
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t day_of_era = days - era * 146097;
  const int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // Month 0 here is March and month 11 is February; the next lines map these back to 1..12 and
  // move January and February into the following year.
  const int64_t shifted_month = (5 * day_of_year + 2) / 153;
  const int day = static_cast<int>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
  const int month = static_cast<int>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
  const int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
  return LocalDate{static_cast<int>(year), month, day};
}

bool is_leap_year(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

std::optional<struct tm> local_parts(int64_t unix_secs) {
  const time_t t = static_cast<time_t>(unix_secs);
  // A time_t narrower than 64 bits would wrap this value, so such an instant is refused rather
  // than converted wrongly.
  if (static_cast<int64_t>(t) != unix_secs) return std::nullopt;
  struct tm parts {};
  if (localtime_r(&t, &parts) == nullptr) return std::nullopt;
  return parts;
}

}  // namespace

std::string format_local_time(int64_t unix_secs, const char* format) {
  const std::optional<struct tm> parts = local_parts(unix_secs);
  if (!parts) return std::to_string(unix_secs);
  // strftime returns 0 for an empty result, which the loop below would take for a buffer that is
  // too small.
  if (*format == '\0') return {};
  // strftime reports 0 both for "too small" and for an empty result; a few
  // growing attempts tell them apart well enough.
  std::string out(128, '\0');
  // Tries buffers of 128, 512, 2048 and 8192 bytes, then gives up and shows the seconds.
  for (int attempt = 0; attempt < 4; ++attempt) {
    const size_t written = strftime(out.data(), out.size(), format, &*parts);
    if (written > 0) {
      out.resize(written);
      return out;
    }
    out.resize(out.size() * 4);
  }
  return std::to_string(unix_secs);
}

std::string format_local_time(int64_t unix_secs) {
  return format_local_time(unix_secs, "%Y-%m-%d %H:%M:%S");
}

int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Also keeps the kDays index within 0..11.
  if (month < 1 || month > 12) return 0;
  if (month == 2 && is_leap_year(year)) return 29;
  return kDays[month - 1];
}

bool is_valid_date(int year, int month, int day) {
  return day >= 1 && day <= days_in_month(year, month);
}

std::optional<LocalDate> local_date_of(int64_t unix_secs) {
  const std::optional<struct tm> parts = local_parts(unix_secs);
  if (!parts) return std::nullopt;
  return LocalDate{parts->tm_year + 1900, parts->tm_mon + 1, parts->tm_mday};
}

LocalDate add_days(LocalDate date, int days) {
  return civil_from_days(days_from_civil(date.year, date.month, date.day) + days);
}

int weekday_of(LocalDate date) {
  // 1970-01-01 was a Thursday (index 3).
  const int64_t days = days_from_civil(date.year, date.month, date.day);
  // The + 7 keeps negative day counts in range: 1969-12-31 is day -1, and ((-1 + 3) % 7 + 7) % 7 =
  // 2, a Wednesday.
  return static_cast<int>(((days + 3) % 7 + 7) % 7);
}

std::optional<int64_t> local_instant(int year, int month, int day, int hour, int minute,
                                     int second) {
  if (!is_valid_date(year, month, day) || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
      second < 0 || second > 59 || year < INT_MIN + 1900) {
    return std::nullopt;
  }
  // mktime alone cannot tell a repeated time from a skipped one: try every
  // daylight-saving reading and keep those whose instant shows the same
  // fields again.
  std::optional<int64_t> best;
  // Passing -1 lets mktime choose; 0 and 1 force standard time and daylight time, so both instants
  // of a repeated hour are tried.
  for (const int isdst : {-1, 0, 1}) {
    struct tm parts {};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    parts.tm_isdst = isdst;
    // -1 is also a real instant (one second before 1970), so only the round
    // trip decides.
    const time_t t = mktime(&parts);
    const std::optional<struct tm> back = local_parts(static_cast<int64_t>(t));
    if (!back) continue;
    if (back->tm_year != year - 1900 || back->tm_mon != month - 1 || back->tm_mday != day ||
        back->tm_hour != hour || back->tm_min != minute || back->tm_sec != second) {
      continue;
    }
    // When a time occurs twice, more than one reading survives the round trip, and the earlier
    // instant is kept.
    if (!best || static_cast<int64_t>(t) < *best) best = static_cast<int64_t>(t);
  }
  return best;
}

std::optional<int64_t> local_instant(LocalDate date, int hour, int minute, int second) {
  return local_instant(date.year, date.month, date.day, hour, minute, second);
}

}  // namespace tw
