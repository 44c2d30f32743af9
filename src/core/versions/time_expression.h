// The time a version selector names: exact dates and clock times first, then
// the Chinese natural forms (relative amounts, day words, weekdays, month
// dates, day periods and clocks), all in the local time zone.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/error.h"

namespace tw {

// One instant, or a half-open interval [start, end), in Unix seconds.
struct TimeSpec {
  enum class Kind { Point, Period };

  Kind kind = Kind::Point;
  int64_t start = 0;  // the instant of a Point, the first second of a Period
  int64_t end = 0;    // a Period's first second after it; equal to start for a Point

  static TimeSpec point(int64_t at) { return TimeSpec{Kind::Point, at, at}; }
  static TimeSpec period(int64_t start, int64_t end) { return TimeSpec{Kind::Period, start, end}; }

  bool operator==(const TimeSpec&) const = default;
};

// `text` read at instant `now` as an exact date and/or clock time, else by
// parse_natural_time; fails with "--at 为空" or the "无法解析 --at" message.
Result<TimeSpec> parse_time_spec(std::string_view text, int64_t now);

// The same at the current time.
Result<TimeSpec> parse_time_spec(std::string_view text);

// The natural reading of `text` at instant `now`; nothing when it does not
// read, including a local time that does not exist or an amount out of range.
std::optional<TimeSpec> parse_natural_time(std::string_view text, int64_t now);

}  // namespace tw
