/*
 * Turns the text of a --at option into a TimeSpec, either one instant or a span between two
 * instants, relative to a given now in Unix seconds. parse_time_spec first tries the strict
 * numeric date and clock forms. Otherwise parse_natural_time decodes UTF-8, drops blanks, and
 * tries in turn the now words, the whole-text half amounts, a number-unit-前 amount, and finally a
 * day part with an optional clock. On that last path the clock is split off the end of the text,
 * the rest is read as a date with an optional named period, and compose joins the two, shifting
 * clock hours into the afternoon where the period says so.
 */
#include "core/versions/time_expression.h"

#include <fmt/format.h>

#include <string>
#include <utility>
#include <vector>

#include "base/unicode_text.h"
#include "base/utf8.h"
#include "core/support/local_time.h"
#include "platform/wall_clock.h"

namespace tw {

namespace {

using Text = std::u32string;
using TextView = std::u32string_view;

// Shown when neither the exact nor the natural reading applies; the user's text goes in place of
// {} untrimmed.
constexpr const char* kUnparsable =
    "无法解析 --at '{}'。支持:head / vN / uuid前缀 / 精确(2026-09-24 22:10)/ "
    "相对(2小时前、三天前)/ 自然(昨天下午、周三晚上、上周五、9月23日)";

// A unit or whole phrase and the seconds it stands for; in kUnits a month counts as 30 days,
// 2592000 s.
struct Amount {
  TextView word;
  int64_t seconds;
};

// A single numeral character from one to nine; ten is read apart as kTen.
struct Numeral {
  char32_t ch;
  int value;
};

// A day word and how many days before today it names: 前天 is 2.
struct DayWord {
  TextView word;
  int days_back;
};

// The character before a week word and the week it moves to: -1 last week, 0 this week, 1 next
// week.
struct WeekPrefix {
  char32_t ch;
  int weeks;
};

struct Weekday {
  char32_t ch;
  int index;  // Monday 0 to Sunday 6
};

// A named part of the day. Without a clock it spans start_hour to end_hour. With a clock, hours
// from 1 up to afternoon_threshold minus one move 12 hours later, so a threshold of 0 shifts
// nothing.
struct DayPeriod {
  TextView word;
  int start_hour;
  int end_hour;  // 24: 00:00 of the next day
  int afternoon_threshold;
};

// Matched only against the whole text once blanks are dropped.
constexpr TextView kNowWords[] = {U"刚才", U"刚刚", U"现在", U"此刻"};

// Matched only as the whole text and before the relative amounts, since leading_number never reads
// 半.
constexpr Amount kHalfAmounts[] = {
    {U"半个小时前", 1800},
    {U"半小时前", 1800},
    {U"半分钟前", 30},
    {U"半天前", 43200},
};

// Longest first, so that the first unit the text begins with is the one meant.
constexpr Amount kUnits[] = {
    {U"个小时", 3600}, {U"小时", 3600},   {U"钟头", 3600}, {U"分钟", 60},
    {U"星期", 604800}, {U"礼拜", 604800}, {U"秒", 1},      {U"分", 60},
    {U"天", 86400},    {U"日", 86400},    {U"周", 604800}, {U"月", 2592000},
};

// 两 is a second form of 2.
constexpr Numeral kNumerals[] = {
    {U'一', 1}, {U'二', 2}, {U'两', 2}, {U'三', 3}, {U'四', 4},
    {U'五', 5}, {U'六', 6}, {U'七', 7}, {U'八', 8}, {U'九', 9},
};

constexpr char32_t kTen = U'十';
constexpr TextView kAgo = U"前";
constexpr char32_t kClockMark = U'点';
constexpr TextView kHalfHour = U"半";
constexpr char32_t kMinuteMark = U'分';
constexpr char32_t kMonthMark = U'月';
// A month-day may end with either of these, or with neither.
constexpr char32_t kDayOfMonthMarks[] = {U'日', U'号'};

// Checked before the day words; each fixes both the day and the evening period.
constexpr DayWord kEveningWords[] = {{U"昨晚", 1}, {U"今晚", 0}};
constexpr DayWord kDayWords[] = {{U"大前天", 3}, {U"前天", 2}, {U"昨天", 1}, {U"今天", 0}};

constexpr WeekPrefix kWeekPrefixes[] = {{U'上', -1}, {U'本', 0}, {U'这', 0}, {U'下', 1}};
constexpr TextView kWeekWords[] = {U"周", U"星期", U"礼拜"};
// 天 and 日 both mean Sunday, and ASCII 1 to 7 work as well as the numerals.
constexpr Weekday kWeekdays[] = {
    {U'一', 0}, {U'二', 1}, {U'三', 2}, {U'四', 3}, {U'五', 4}, {U'六', 5}, {U'天', 6}, {U'日', 6},
    {U'1', 0},  {U'2', 1},  {U'3', 2},  {U'4', 3},  {U'5', 4},  {U'6', 5},  {U'7', 6},
};

// Each word is compared with the whole rest of the day part, never as a prefix. 中午 (threshold 3)
// turns 1 and 2 o'clock into 13 and 14 and leaves 12 alone. The later periods (threshold 12) turn
// 1 to 11 into 13 to 23, and the morning periods (threshold 0) shift nothing.
constexpr DayPeriod kDayPeriods[] = {
    {U"凌晨", 0, 6, 0},    {U"清晨", 5, 7, 0},    {U"早晨", 6, 9, 0},    {U"早上", 6, 9, 0},
    {U"上午", 8, 12, 0},   {U"中午", 11, 14, 3},  {U"午后", 13, 17, 12}, {U"下午", 13, 18, 12},
    {U"傍晚", 17, 19, 12}, {U"晚上", 18, 24, 12}, {U"夜里", 20, 24, 12}, {U"深夜", 22, 24, 12},
    {U"半夜", 23, 24, 12},
};

// The period of 昨晚 and 今晚: 18:00 to the next day's 00:00, with hours shifted as for 晚上.
constexpr DayPeriod kEveningPeriod = {U"", 18, 24, 12};

// Fields default to 0, so a clock without seconds has second 0.
struct Clock {
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// ---- Numbers -------------------------------------------------------------

bool is_ascii_digit(char32_t cp) {
  return cp >= U'0' && cp <= U'9';
}

// Only the characters of kNumerals give a value; 十 gives nothing here.
std::optional<int> numeral_value(char32_t cp) {
  for (const Numeral& n : kNumerals) {
    if (n.ch == cp) return n.value;
  }
  return std::nullopt;
}

// Number of ASCII digits at the front of `text`.
template <class View>
size_t leading_digits(View text) {
  // Each element is widened to a code point, so the same count serves UTF-8 bytes and decoded
  // text.
  size_t n = 0;
  while (n < text.size() && is_ascii_digit(static_cast<char32_t>(text[n]))) ++n;
  return n;
}

// The value of a non-empty run of ASCII digits, or nothing when it leaves the
// signed 64-bit range (a huge run must fail, never wrap).
template <class View>
std::optional<int64_t> decimal_value(View digits) {
  if (digits.empty()) return std::nullopt;
  int64_t value = 0;
  for (const auto c : digits) {
    const auto cp = static_cast<char32_t>(c);
    if (!is_ascii_digit(cp)) return std::nullopt;
    // Both steps are checked: 9223372036854775807 reads, while 9223372036854775808 fails on its
    // final add.
    if (__builtin_mul_overflow(value, 10, &value) ||
        __builtin_add_overflow(value, static_cast<int64_t>(cp - U'0'), &value)) {
      return std::nullopt;
    }
  }
  return value;
}

// ---- Exact forms -----------------------------------------------------------

// Takes `min` to `max` ASCII digits from the front of `text`.
std::optional<int> take_digits(std::string_view& text, size_t min, size_t max) {
  size_t n = 0;
  while (n < max && n < text.size() && is_ascii_digit(static_cast<char32_t>(text[n]))) ++n;
  if (n < min) return std::nullopt;
  // Every caller asks for at most four digits, which cannot overflow, so the value is present.
  const std::optional<int64_t> value = decimal_value(text.substr(0, n));
  text.remove_prefix(n);
  return static_cast<int>(*value);
}

bool take_char(std::string_view& text, char c) {
  if (text.empty() || text.front() != c) return false;
  text.remove_prefix(1);
  return true;
}

// "%Y-%m-%d", strictly: four-digit year, one or two digits for month and day,
// nothing else; the date must exist.
std::optional<LocalDate> read_exact_date(std::string_view text) {
  // "2026-09-24" and "2026-9-4" both read, a two-digit year does not, and a day the month lacks
  // fails is_valid_date.
  const std::optional<int> year = take_digits(text, 4, 4);
  if (!year || !take_char(text, '-')) return std::nullopt;
  const std::optional<int> month = take_digits(text, 1, 2);
  if (!month || !take_char(text, '-')) return std::nullopt;
  const std::optional<int> day = take_digits(text, 1, 2);
  if (!day || !text.empty() || !is_valid_date(*year, *month, *day)) return std::nullopt;
  return LocalDate{*year, *month, *day};
}

// "%H:%M:%S", else "%H:%M", strictly: one or two digits per field, hour 0-23,
// minute and second 0-59, nothing else.
std::optional<Clock> read_exact_clock(std::string_view text) {
  Clock clock;
  const std::optional<int> hour = take_digits(text, 1, 2);
  // "22:10" gives 22:10:00 and "22:10:5" adds a second of 5; "24:00" fails the hour and "22:1x"
  // fails on the leftover x.
  if (!hour || *hour > 23 || !take_char(text, ':')) return std::nullopt;
  const std::optional<int> minute = take_digits(text, 1, 2);
  if (!minute || *minute > 59) return std::nullopt;
  clock.hour = *hour;
  clock.minute = *minute;
  if (text.empty()) return clock;
  if (!take_char(text, ':')) return std::nullopt;
  const std::optional<int> second = take_digits(text, 1, 2);
  if (!second || *second > 59 || !text.empty()) return std::nullopt;
  clock.second = *second;
  return clock;
}

std::optional<TimeSpec> point_at(LocalDate date, const Clock& clock) {
  const std::optional<int64_t> at = local_instant(date, clock.hour, clock.minute, clock.second);
  if (!at) return std::nullopt;
  return TimeSpec::point(*at);
}

// The exact forms on the trimmed text; nothing sends the text on to the
// natural reading.
std::optional<TimeSpec> read_exact(std::string_view trimmed, int64_t now) {
  // Every 'T' becomes a blank, so "2026-09-24T22:10" reads like the spaced form.
  std::string copy(trimmed);
  for (char& c : copy) {
    if (c == 'T') c = ' ';
  }
  const std::string_view text = copy;
  // Date and clock are split at the first blank; a second blank lands in the clock text and fails
  // it.
  const size_t blank = text.find(' ');
  if (blank != std::string_view::npos) {
    const std::optional<LocalDate> date = read_exact_date(text.substr(0, blank));
    const std::optional<Clock> clock = read_exact_clock(text.substr(blank + 1));
    if (!date || !clock) return std::nullopt;
    return point_at(*date, *clock);
  }
  // A date alone becomes that day's last second, 23:59:59; a clock alone is taken on the local
  // date of `now`.
  if (const std::optional<LocalDate> date = read_exact_date(text)) {
    return point_at(*date, Clock{23, 59, 59});
  }
  if (const std::optional<Clock> clock = read_exact_clock(text)) {
    const std::optional<LocalDate> today = local_date_of(now);
    if (!today) return std::nullopt;
    return point_at(*today, *clock);
  }
  return std::nullopt;
}

// ---- Natural reading: relative amounts -------------------------------------

// What the relative-amount stage made of the text.
struct RelativeReading {
  // applies with no `when` means the form matched but its amount overflowed; parse_natural_time
  // then fails instead of trying the day readings.
  bool applies = false;          // the text has the form number, unit, "前"
  std::optional<TimeSpec> when;  // nothing when the amount leaves the range
};

// The number at the front of `text` and its length in code points.
std::optional<std::pair<int64_t, size_t>> leading_number(TextView text) {
  if (!text.empty() && is_ascii_digit(text.front())) {
    const size_t n = leading_digits(text);
    const std::optional<int64_t> value = decimal_value(text.substr(0, n));
    if (!value) return std::nullopt;
    return std::pair{*value, n};
  }
  if (text.empty()) return std::nullopt;
  const auto at = [&](size_t i) { return i < text.size() ? text[i] : U'\0'; };
  // Numerals up to 99: 三 is 3 (one code point), 三十 is 30 (two), 三十五 is 35 (three), 十 is 10 and 十五
  // is 15.
  if (const std::optional<int> digit = numeral_value(at(0))) {
    if (at(1) != kTen) return std::pair{int64_t{*digit}, size_t{1}};
    if (const std::optional<int> ones = numeral_value(at(2))) {
      return std::pair{int64_t{10 * *digit + *ones}, size_t{3}};
    }
    return std::pair{int64_t{10 * *digit}, size_t{2}};
  }
  if (at(0) == kTen) {
    if (const std::optional<int> ones = numeral_value(at(1))) {
      return std::pair{int64_t{10 + *ones}, size_t{2}};
    }
    return std::pair{int64_t{10}, size_t{1}};
  }
  return std::nullopt;
}

// Nothing when now minus the amount leaves the int64_t range.
std::optional<TimeSpec> point_before(int64_t now, int64_t seconds) {
  int64_t at = 0;
  if (__builtin_sub_overflow(now, seconds, &at)) return std::nullopt;
  return TimeSpec::point(at);
}

RelativeReading read_relative_amount(TextView text, int64_t now) {
  const auto number = leading_number(text);
  if (!number) return {};
  TextView rest = text.substr(number->second);
  // A unit match not followed by exactly 前 is not this form at all, so "3月5日" (unit 月, then 5日)
  // goes on to the day readings, and "五点" matches no unit.
  for (const Amount& unit : kUnits) {
    if (!rest.starts_with(unit.word)) continue;
    if (rest.substr(unit.word.size()) != kAgo) return {};
    int64_t seconds = 0;
    // "2小时前" gives now - 7200 and "三天前" now - 259200; an amount whose seconds overflow applies but
    // yields nothing.
    if (__builtin_mul_overflow(number->first, unit.seconds, &seconds)) return {true, std::nullopt};
    return {true, point_before(now, seconds)};
  }
  return {};
}

// ---- Natural reading: clocks -----------------------------------------------

struct ClockSplit {
  TextView day_part;
  std::optional<Clock> clock;
};

// The tens digit before 十 that ends at `pos` (exclusive): its value when it is
// 二 to 九 or 两, else nothing (一 and anything else leave the tens at one and
// stay in the day part).
std::optional<int> tens_digit_before(TextView text, size_t pos) {
  if (pos == 0) return std::nullopt;
  const std::optional<int> value = numeral_value(text[pos - 1]);
  // In "周一十点" the 一 is Monday's, not a tens digit, so the hour is 10 and the day part stays "周一".
  if (!value || *value < 2) return std::nullopt;
  return value;
}

// The hour at the end of `before` and the day part without it.
std::optional<std::pair<int, TextView>> trailing_hour(TextView before) {
  if (before.empty()) return std::nullopt;
  const size_t size = before.size();
  int64_t hour = 0;
  size_t numeral_start = size;
  // "下午3" gives 3 with day part "下午". "晚上十一" gives 11, its 十 having no tens digit before it. "二十三"
  // gives 23, and a lone "十" gives 10.
  if (is_ascii_digit(before.back())) {
    while (numeral_start > 0 && is_ascii_digit(before[numeral_start - 1])) --numeral_start;
    const std::optional<int64_t> value = decimal_value(before.substr(numeral_start));
    if (!value) return std::nullopt;
    hour = *value;
  } else if (const std::optional<int> ones = numeral_value(before.back())) {
    numeral_start = size - 1;
    hour = *ones;
    if (size >= 2 && before[size - 2] == kTen) {
      numeral_start = size - 2;
      const std::optional<int> tens = tens_digit_before(before, numeral_start);
      if (tens) --numeral_start;
      hour = 10 * tens.value_or(1) + *ones;
    }
  } else if (before.back() == kTen) {
    numeral_start = size - 1;
    const std::optional<int> tens = tens_digit_before(before, numeral_start);
    if (tens) --numeral_start;
    hour = 10 * tens.value_or(1);
  } else {
    return std::nullopt;
  }
  // A numeral such as 九十九 reads but is no hour, and the whole clock fails.
  if (hour > 23) return std::nullopt;
  return std::pair{static_cast<int>(hour), before.substr(0, numeral_start)};
}

// The minutes after "点": empty 0, "半" 30, else a number below 60 with one
// optional leading "+" and one optional trailing "分".
std::optional<int> minutes_after_clock_mark(TextView after) {
  // "3点" gives 0, "3点半" 30, "3点15分" 15 and "3点+05" 5; minutes written in numerals such as 十五分 read
  // as nothing.
  if (after.empty()) return 0;
  if (after == kHalfHour) return 30;
  if (after.size() == 1 && after.front() == kMinuteMark) return std::nullopt;
  if (after.back() == kMinuteMark) after.remove_suffix(1);
  if (!after.empty() && after.front() == U'+') after.remove_prefix(1);
  const std::optional<int64_t> value = decimal_value(after);
  if (!value || *value >= 60) return std::nullopt;
  return static_cast<int>(*value);
}

// A clock written with "点" around its last occurrence.
std::optional<ClockSplit> clock_with_mark(TextView text, size_t mark) {
  // The day part is whatever precedes the hour; everything after 点 must be minutes, so no day word
  // can follow the clock.
  const auto hour = trailing_hour(text.substr(0, mark));
  if (!hour) return std::nullopt;
  const std::optional<int> minute = minutes_after_clock_mark(text.substr(mark + 1));
  if (!minute) return std::nullopt;
  return ClockSplit{hour->second, Clock{hour->first, *minute, 0}};
}

// A field of a colon clock: one or more digits (exactly `exact` when not 0), at most `limit`.
std::optional<int> colon_field(TextView field, size_t exact, int64_t limit) {
  if (exact != 0 && field.size() != exact) return std::nullopt;
  const std::optional<int64_t> value = decimal_value(field);
  if (!value || *value > limit) return std::nullopt;
  return static_cast<int>(*value);
}

// A clock "H:MM" or "H:MM:SS" ending the text.
std::optional<ClockSplit> clock_with_colons(TextView text) {
  // The run of digits and colons ending the text is the clock, so "昨天14:30" splits into "昨天" and
  // 14:30:00. "14:3" fails because minutes and seconds need exactly two digits, while the hour
  // takes any count up to 23; an empty field such as the hour of ":30" fails too.
  size_t start = text.size();
  while (start > 0 && (is_ascii_digit(text[start - 1]) || text[start - 1] == U':')) --start;
  const TextView run = text.substr(start);
  if (run.find(U':') == TextView::npos) return std::nullopt;
  std::vector<TextView> fields;
  for (size_t from = 0;;) {
    const size_t colon = run.find(U':', from);
    fields.push_back(run.substr(from, colon == TextView::npos ? TextView::npos : colon - from));
    if (colon == TextView::npos) break;
    from = colon + 1;
  }
  if (fields.size() != 2 && fields.size() != 3) return std::nullopt;
  Clock clock;
  const std::optional<int> hour = colon_field(fields[0], 0, 23);
  const std::optional<int> minute = colon_field(fields[1], 2, 59);
  if (!hour || !minute) return std::nullopt;
  clock.hour = *hour;
  clock.minute = *minute;
  if (fields.size() == 3) {
    const std::optional<int> second = colon_field(fields[2], 2, 59);
    if (!second) return std::nullopt;
    clock.second = *second;
  }
  return ClockSplit{text.substr(0, start), clock};
}

ClockSplit split_clock(TextView text) {
  const size_t mark = text.rfind(kClockMark);
  if (mark != TextView::npos) {
    // A 点 whose clock does not read is not retried as a colon clock; the text stays whole, and no
    // day reading takes a rest containing 点.
    if (auto split = clock_with_mark(text, mark)) return *split;
    return ClockSplit{text, std::nullopt};
  }
  if (auto split = clock_with_colons(text)) return *split;
  return ClockSplit{text, std::nullopt};
}

// ---- Natural reading: days and periods -------------------------------------

struct DayStart {
  LocalDate day;
  TextView rest;
};

struct DayReading {
  LocalDate day;
  std::optional<DayPeriod> period;
};

const DayPeriod* find_period(TextView word) {
  for (const DayPeriod& period : kDayPeriods) {
    if (period.word == word) return &period;
  }
  return nullptr;
}

std::optional<int> weekday_index(TextView text) {
  if (text.empty()) return std::nullopt;
  for (const Weekday& w : kWeekdays) {
    if (w.ch == text.front()) return w.index;
  }
  return std::nullopt;
}

// A week word and a weekday character at the front of `text`: the weekday and
// what follows it.
std::optional<std::pair<int, TextView>> week_word_and_day(TextView text) {
  for (const TextView word : kWeekWords) {
    if (!text.starts_with(word)) continue;
    const TextView after = text.substr(word.size());
    if (const std::optional<int> index = weekday_index(after)) {
      return std::pair{*index, after.substr(1)};
    }
  }
  return std::nullopt;
}

std::optional<DayStart> read_day_word(TextView text, LocalDate today) {
  for (const DayWord& w : kDayWords) {
    if (text.starts_with(w.word))
      return DayStart{add_days(today, -w.days_back), text.substr(w.word.size())};
  }
  return std::nullopt;
}

std::optional<DayStart> read_prefixed_weekday(TextView text, LocalDate today) {
  if (text.empty()) return std::nullopt;
  for (const WeekPrefix& prefix : kWeekPrefixes) {
    if (prefix.ch != text.front()) continue;
    const auto weekday = week_word_and_day(text.substr(1));
    // The prefix matched but no week word and weekday follow; ending here with nothing lets "上午"
    // fall through to today's 上午 period.
    if (!weekday) return std::nullopt;
    // Days count from today minus its weekday_of index: with today at index 2, "上周五" (index 4)
    // lands at today - 2 - 7 + 4, five days back.
    const LocalDate monday = add_days(today, -weekday_of(today));
    return DayStart{add_days(monday, 7 * prefix.weeks + weekday->first), weekday->second};
  }
  return std::nullopt;
}

std::optional<DayStart> read_bare_weekday(TextView text, LocalDate today) {
  const auto weekday = week_word_and_day(text);
  if (!weekday) return std::nullopt;
  // The latest such weekday, today included: with today at index 2, "周五" is (2 - 4 + 7) % 7 = 5
  // days back and "周三" is today.
  const int back = (weekday_of(today) - weekday->first + 7) % 7;
  return DayStart{add_days(today, -back), weekday->second};
}

std::optional<DayStart> read_month_day(TextView text, LocalDate today) {
  const size_t mark = text.find(kMonthMark);
  if (mark == TextView::npos) return std::nullopt;
  const TextView before = text.substr(0, mark);
  // The month must be ASCII digits opening the text before 月, so 九月 gives an empty run and
  // nothing; the day likewise needs digits, so "9月" alone fails.
  const std::optional<int64_t> month = decimal_value(before.substr(0, leading_digits(before)));
  TextView after = text.substr(mark + 1);
  const size_t day_digits = leading_digits(after);
  const std::optional<int64_t> day = decimal_value(after.substr(0, day_digits));
  if (!month || !day || *month > 12 || *day > 31) return std::nullopt;
  after.remove_prefix(day_digits);
  for (const char32_t c : kDayOfMonthMarks) {
    if (!after.empty() && after.front() == c) {
      after.remove_prefix(1);
      break;
    }
  }
  LocalDate date{today.year, static_cast<int>(*month), static_cast<int>(*day)};
  if (!is_valid_date(date.year, date.month, date.day)) return std::nullopt;
  // A month and day after today is taken from the previous year, so "9月23日" asked in March names
  // last September; a 2月29日 that exists this year but not the year before gives nothing.
  if (date > today) {
    --date.year;
    if (!is_valid_date(date.year, date.month, date.day)) return std::nullopt;
  }
  return DayStart{date, after};
}

// The day and period a day part names; nothing when it does not read.
std::optional<DayReading> read_day_part(TextView text, LocalDate today) {
  for (const DayWord& w : kEveningWords) {
    if (!text.starts_with(w.word)) continue;
    const TextView rest = text.substr(w.word.size());
    // A period word after an evening word is allowed but changes nothing.
    if (!rest.empty() && find_period(rest) == nullptr) return std::nullopt;
    return DayReading{add_days(today, -w.days_back), kEveningPeriod};
  }
  // The first reading that fits the front of the text wins; with none, the day is today. "昨天下午" is
  // yesterday with 下午, "下午" alone is today's afternoon, an empty day part is today, and "昨天晚饭"
  // fails because 晚饭 is no period.
  std::optional<DayStart> start = read_day_word(text, today);
  if (!start) start = read_prefixed_weekday(text, today);
  if (!start) start = read_bare_weekday(text, today);
  if (!start) start = read_month_day(text, today);
  if (!start) start = DayStart{today, text};
  if (start->rest.empty()) return DayReading{start->day, std::nullopt};
  const DayPeriod* period = find_period(start->rest);
  if (period == nullptr) return std::nullopt;
  return DayReading{start->day, *period};
}

// The instant of `hour` (24: the next day's 00:00) on `day`.
std::optional<int64_t> instant_at(LocalDate day, int hour, int minute, int second) {
  if (hour == 24) return local_instant(add_days(day, 1), 0, minute, second);
  return local_instant(day, hour, minute, second);
}

// Without a clock the result is a span: the period's hours, or the whole day from 00:00 to the
// next 00:00, so "昨天下午" covers yesterday 13:00 to 18:00.
std::optional<TimeSpec> compose(const DayReading& reading, const std::optional<Clock>& clock) {
  if (!clock) {
    const int start_hour = reading.period ? reading.period->start_hour : 0;
    const int end_hour = reading.period ? reading.period->end_hour : 24;
    const std::optional<int64_t> start = instant_at(reading.day, start_hour, 0, 0);
    const std::optional<int64_t> end = instant_at(reading.day, end_hour, 0, 0);
    if (!start || !end) return std::nullopt;
    return TimeSpec::period(*start, *end);
  }
  int hour = clock->hour;
  if (reading.period) {
    // "下午3点" becomes 15:00, "中午1点" 13:00, and "早上8点" stays 08:00; hour 0 never moves. Hour 12 in a
    // period ending after 19:00, as in "晚上12点", becomes the next day's 00:00, while "中午12点" stays
    // noon.
    if (hour > 0 && hour < reading.period->afternoon_threshold) {
      hour += 12;
    } else if (hour == 12 && reading.period->end_hour > 19) {
      hour = 24;  // midnight closing the evening
    }
  }
  const std::optional<int64_t> at = instant_at(reading.day, hour, clock->minute, clock->second);
  if (!at) return std::nullopt;
  return TimeSpec::point(*at);
}

// The loop relies on next_code_point moving `pos` past what it reads.
Text decode(std::string_view bytes) {
  Text out;
  for (size_t pos = 0; pos < bytes.size();) out.push_back(next_code_point(bytes, pos));
  return out;
}

}  // namespace

std::optional<TimeSpec> parse_natural_time(std::string_view text, int64_t now) {
  Text normal;
  // Only spaces and tabs are dropped, wherever they stand, so "昨天 下午 3点" reads like "昨天下午3点".
  for (const char32_t cp : decode(text)) {
    if (cp != U' ' && cp != U'\t') normal.push_back(cp);
  }
  if (normal.empty()) return std::nullopt;
  for (const TextView word : kNowWords) {
    if (normal == word) return TimeSpec::point(now);
  }
  for (const Amount& half : kHalfAmounts) {
    if (normal == half.word) return point_before(now, half.seconds);
  }
  // A text of the number-unit-前 form ends the reading here, whatever its amount gave.
  if (const RelativeReading relative = read_relative_amount(normal, now); relative.applies) {
    return relative.when;
  }
  // Day words count from the local date of `now`, not of the wall clock; nothing when it has none.
  const std::optional<LocalDate> today = local_date_of(now);
  if (!today) return std::nullopt;
  const ClockSplit split = split_clock(normal);
  const std::optional<DayReading> reading = read_day_part(split.day_part, *today);
  if (!reading) return std::nullopt;
  return compose(*reading, split.clock);
}

Result<TimeSpec> parse_time_spec(std::string_view text, int64_t now) {
  const std::string_view trimmed = trim_white_space(text);
  if (trimmed.empty()) return Error("--at 为空");
  // The strict forms go first and see the trimmed text; the natural reading gets the text as given
  // and drops blanks itself.
  if (const std::optional<TimeSpec> exact = read_exact(trimmed, now)) return *exact;
  // A text that neither reading takes, such as "明天", which no day word covers, gets kUnparsable.
  if (const std::optional<TimeSpec> natural = parse_natural_time(text, now)) return *natural;
  return Error(fmt::format(kUnparsable, text));
}

Result<TimeSpec> parse_time_spec(std::string_view text) {
  // Reads against the wall clock; the two-argument form takes `now` so that a text can be read at
  // a fixed instant.
  return parse_time_spec(text, platform::now_unix_seconds());
}

}  // namespace tw
