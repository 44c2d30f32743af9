// Choosing one version from a file's history, newest first, at a fixed moment.
#include "core/versions/version_selector.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/support/local_time.h"
#include "support/test_support.h"

namespace tw {
namespace {

// The same POSIX TZ rule as the time-expression tests, and required here for the same local
// instants.
constexpr const char* kZone = "CET-1CEST,M3.5.0,M10.5.0/3";
// 2026-09-09 10:00:00 CEST, a Wednesday.
constexpr int64_t kNow = 1788940800;

// unparsable() puts the fixed prefix and the selector in front of this tail. The whole text must
// match the parser's message exactly.
constexpr const char* kUnparsableTail =
    "'。支持:head / vN / uuid前缀 / 精确(2026-09-24 22:10)/ "
    "相对(2小时前、三天前)/ 自然(昨天下午、周三晚上、上周五、9月23日)";

class PickVersion : public ::testing::Test {
 protected:
  PickVersion() {
    env_.emplace();
    env_->set("TZ", kZone);
    tzset();
  }
  ~PickVersion() override {
    env_.reset();
    tzset();
  }

 private:
  std::optional<test::ScopedEnv> env_;
};

// A local time that does not exist fails the EXPECT and yields 0.
int64_t at(int year, int month, int day, int hour, int minute = 0) {
  const std::optional<int64_t> t = local_instant(year, month, day, hour, minute, 0);
  EXPECT_TRUE(t.has_value());
  return t.value_or(0);
}

// Pads the given start to 64 characters with fill. Rows can then share a prefix, such as "fedcba4"
// and "fedcba5" under "fedcba", while their full uuids differ.
HistoryRow row(const std::string& uuid_start, char fill, int64_t time) {
  HistoryRow r;
  r.uuid = uuid_start + std::string(64 - uuid_start.size(), fill);
  r.time = time;
  return r;
}

// Five versions, newest first.
std::vector<HistoryRow> five_versions() {
  // Index 0 is the head. Ordinals count from the oldest, so v1 is index 4 and v5 is index 0.
  return {
      row("abcdef", '1', at(2026, 9, 9, 9)),    // today 09:00
      row("abcd12", '2', at(2026, 9, 8, 14)),   // yesterday afternoon
      row("123456", '3', at(2026, 9, 8, 9)),    // yesterday morning
      row("fedcba4", '4', at(2026, 9, 5, 20)),  // Saturday evening
      row("fedcba5", '5', at(2026, 9, 1, 12)),  // the oldest
  };
}

std::string unparsable(const std::string& text) {
  return "无法解析 --at '" + text + kUnparsableTail;
}

// Position in the list of the chosen version, or the error text.
struct Case {
  std::string selector;
  // Set when a row is expected; otherwise error holds the exact rendered message.
  std::optional<size_t> index;
  std::string error;
};

void expect_picks(const std::vector<HistoryRow>& rows, const std::vector<Case>& cases,
                  int64_t now) {
  for (const Case& c : cases) {
    const Result<const HistoryRow*> got = pick_version(c.selector, rows, now);
    if (c.index) {
      if (!got) {
        ADD_FAILURE() << c.selector << ": " << got.error().render();
        continue;
      }
      // Compares addresses, so pick_version must return a pointer into rows itself. The chosen
      // index is printed as the pointer difference.
      EXPECT_EQ(*got, &rows[*c.index]) << c.selector << " chose " << (*got - rows.data());
    } else {
      if (got) {
        ADD_FAILURE() << c.selector << " chose " << (*got - rows.data());
        continue;
      }
      EXPECT_EQ(got.error().render(), c.error) << c.selector;
    }
  }
}

// Head words match in any case after trimming. Near misses fall through to the time reading and
// fail there.
TEST_F(PickVersion, HeadWords) {
  expect_picks(five_versions(),
               {
                   {"HEAD", 0, ""},
                   {"head", 0, ""},
                   {"Latest", 0, ""},
                   {"  latest \t", 0, ""},
                   {"heads", std::nullopt, unparsable("heads")},
                   {"hea d", std::nullopt, unparsable("hea d")},
               },
               kNow);
}

// The index is size − N: v+2 → 5 − 2 = 3. Out-of-range errors show the number without sign or
// leading zeros, plus the count. 18446744073709551615 still reads as an ordinal, but one more no
// longer fits and is left to the time reading.
TEST_F(PickVersion, Ordinals) {
  expect_picks(
      five_versions(),
      {
          {"v1", 4, ""},
          {"V5", 0, ""},
          {"v+2", 3, ""},
          {"v3", 2, ""},
          {"v005", 0, ""},
          {"v0", std::nullopt, "v0 超出范围(共 5 版)"},
          {"v6", std::nullopt, "v6 超出范围(共 5 版)"},
          {"v+06", std::nullopt, "v6 超出范围(共 5 版)"},
          {"v18446744073709551615", std::nullopt, "v18446744073709551615 超出范围(共 5 版)"},
          // Not ordinals: they end in the time reading.
          {"v18446744073709551616", std::nullopt, unparsable("v18446744073709551616")},
          {"v", std::nullopt, unparsable("v")},
          {"v+", std::nullopt, unparsable("v+")},
          {"v-1", std::nullopt, unparsable("v-1")},
          {"vx", std::nullopt, unparsable("vx")},
          {"v1a", std::nullopt, unparsable("v1a")},
          {"v++1", std::nullopt, unparsable("v++1")},
      },
      kNow);
}

// Prefixes of six or more characters match in any case. Two matches ask for a longer prefix, none
// gives its own message, and five characters are read as a time.
TEST_F(PickVersion, IdPrefixes) {
  expect_picks(five_versions(),
               {
                   {"ABCDEF", 0, ""},
                   {"abcdef", 0, ""},
                   {"AbCd12", 1, ""},
                   {"123456", 2, ""},
                   {"fedcba4", 3, ""},
                   {"fedcba", std::nullopt, "uuid 前缀 fedcba 匹配到 2 个版本,请加长"},
                   {"FEDCBA", std::nullopt, "uuid 前缀 FEDCBA 匹配到 2 个版本,请加长"},
                   {"ABCDE0", std::nullopt, "没有 uuid 以 ABCDE0 开头的版本"},
                   {"1234567", std::nullopt, "没有 uuid 以 1234567 开头的版本"},
                   // Five characters are too short for an id and read as a time.
                   {"abcde", std::nullopt, unparsable("abcde")},
                   {"12345", std::nullopt, unparsable("12345")},
               },
               kNow);
}

// A point picks the newest version at or before it: 08:59:59 → index 1. 三天前 is 6 Sept 10:00,
// giving Saturday's index 3. 上周五 (4 Sept) has nothing inside, so the newest earlier one, index 4,
// is taken. 9月23日 reads as 2025, before every version.
TEST_F(PickVersion, Times) {
  expect_picks(
      five_versions(),
      {
          {"现在", 0, ""},
          {"2026-09-09 09:00", 0, ""},
          {"2026-09-09 08:59:59", 1, ""},
          {"2026-09-08T14:00", 1, ""},
          {"2026-09-08 10:00", 2, ""},
          // A bare date: the newest version of that day, else before it.
          {"2026-09-08", 1, ""},
          {"2026-09-07", 3, ""},
          {"9:30", 0, ""},
          {"三天前", 3, ""},
          {"3 天 前", 3, ""},
          // A whole day: the newest version inside it.
          {"昨天", 1, ""},
          {"昨天上午", 2, ""},
          {"昨天14:30", 1, ""},
          // No version inside the period: the newest one before it.
          {"下午", 0, ""},
          {"前天", 3, ""},
          {"上周五", 4, ""},
          {"9月23日", std::nullopt, "所选时刻早于该文件最早版本(tarnwick log 查看全部时间)"},
          {"2026-08-31", std::nullopt, "所选时刻早于该文件最早版本(tarnwick log 查看全部时间)"},
          {"3前", std::nullopt, unparsable("3前")},
          {"3天以前", std::nullopt, unparsable("3天以前")},
          {"2026-03-29 02:30", std::nullopt, unparsable("2026-03-29 02:30")},
      },
      kNow);
}

TEST_F(PickVersion, TiesGoToTheRowNearerTheHead) {
  const std::vector<HistoryRow> rows = {
      row("aaaaaa", '1', at(2026, 9, 8, 12)),
      row("bbbbbb", '2', at(2026, 9, 8, 12)),
      row("cccccc", '3', at(2026, 9, 7, 12)),
  };
  // Two rows share one time; both the period and the point take index 0. v2 counts from the oldest
  // of three, giving index 1.
  expect_picks(rows, {{"昨天", 0, ""}, {"2026-09-08 12:00", 0, ""}, {"v2", 1, ""}}, kNow);
}

TEST_F(PickVersion, EmptyHistoryAndEmptySelector) {
  const std::vector<HistoryRow> none;
  // An empty history is reported before the selector is read, so even blank or valid selectors
  // give the history message.
  for (const char* selector : {"", "  ", "HEAD", "v1", "abcdef", "昨天"}) {
    const Result<const HistoryRow*> got = pick_version(selector, none, kNow);
    ASSERT_FALSE(got) << selector;
    EXPECT_EQ(got.error().render(), "该文件没有任何历史版本") << selector;
  }
  expect_picks(five_versions(),
               {
                   {"", std::nullopt, "--at 为空"},
                   {"   ", std::nullopt, "--at 为空"},
                   {"\t\u3000\n", std::nullopt, "--at 为空"},
               },
               kNow);
}

// Without a moment the current time is used. v1 does not depend on it and is always the oldest
// row, the last element.
TEST_F(PickVersion, CurrentTimeOverload) {
  const std::vector<HistoryRow> rows = five_versions();
  const Result<const HistoryRow*> got = pick_version("v1", rows);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, &rows.back());
}

// read_version_selector classifies without any history. It trims the text (U+3000 included) and
// keeps v and + in it. ordinal is 0 unless the kind is Ordinal, and v0 is still Ordinal, so its
// range is checked later. "2026092", all digits, is a uuid prefix.
TEST(VersionSelector, Forms) {
  using Kind = VersionSelector::Kind;
  struct FormCase {
    const char* text;
    Kind kind;
    uint64_t ordinal;
    const char* trimmed;
  };
  const FormCase cases[] = {
      {"HEAD", Kind::Head, 0, "HEAD"},
      {" latest ", Kind::Head, 0, "latest"},
      {"heads", Kind::Time, 0, "heads"},
      {"v7", Kind::Ordinal, 7, "v7"},
      {"V+7", Kind::Ordinal, 7, "V+7"},
      {"v0", Kind::Ordinal, 0, "v0"},
      {"v-1", Kind::Time, 0, "v-1"},
      {"vv1", Kind::Time, 0, "vv1"},
      {"ABCdef", Kind::UuidPrefix, 0, "ABCdef"},
      {"2026092", Kind::UuidPrefix, 0, "2026092"},
      {"abcde", Kind::Time, 0, "abcde"},
      {"\u3000昨天 ", Kind::Time, 0, "昨天"},
      {"", Kind::Time, 0, ""},
  };
  for (const FormCase& c : cases) {
    const VersionSelector got = read_version_selector(c.text);
    EXPECT_EQ(got.kind, c.kind) << c.text;
    EXPECT_EQ(got.ordinal, c.ordinal) << c.text;
    EXPECT_EQ(got.text, c.trimmed) << c.text;
  }
}

}  // namespace
}  // namespace tw
