// Line diffs: counts, the edit script (minimal, valid, bounded), and the
// unified format compared byte for byte with GNU diff.
#include "core/history/line_diff.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/history/myers_diff.h"
#include "support/test_support.h"

namespace tw {
namespace {

using test::TempDir;
using test::write_text;

const char* const kGnuDiff = "/usr/bin/diff";

// Splits text into lines that keep their '\n'; a last line without one is kept as it is, and empty
// text gives no lines, so "a\nb" gives {"a\n", "b"} and "" gives {}.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t nl = text.find('\n', pos);
    const size_t end = nl == std::string::npos ? text.size() : nl + 1;
    lines.push_back(text.substr(pos, end - pos));
    pos = end;
  }
  return lines;
}

// True when the unchanged lines of both sides are the same sequence, that is
// when deleting the removed lines and inserting the added ones turns the old
// side into the new.
bool script_applies(const LineScript& s) {
  // Gathers, in order, the old lines not marked removed and the new lines not marked added; a
  // script that applies leaves the two lists equal.
  std::vector<std::string_view> kept_old, kept_new;
  for (size_t i = 0; i < s.old_side.count(); ++i) {
    if (!s.removed[i]) kept_old.push_back(s.old_side.line(i));
  }
  for (size_t j = 0; j < s.new_side.count(); ++j) {
    if (!s.added[j]) kept_new.push_back(s.new_side.line(j));
  }
  return kept_old == kept_new;
}

// The text a unified diff turns `old_text` into, or nothing when the patch
// does not fit it (wrong context, wrong counts in a header).
std::optional<std::string> apply_unified(const std::string& old_text, const std::string& patch) {
  const std::vector<std::string> old_lines = split_lines(old_text);
  std::vector<std::string> rows = split_lines(patch);
  // Fewer than two rows means no "---"/"+++" pair and no hunks: only an empty patch, which is what
  // unified_diff gives for texts that agree, leaves the old text as it is.
  if (rows.size() < 2) return patch.empty() ? std::optional(old_text) : std::nullopt;
  // A "\ No newline" row takes the line feed off the row before it.
  std::vector<std::string> body;
  // Rows 0 and 1 are the "---" and "+++" headers and are skipped; hunk headers and body rows
  // follow from row 2.
  for (size_t k = 2; k < rows.size(); ++k) {
    if (rows[k] == "\\ No newline at end of file\n") {
      // A marker with no row before it has nothing to strip, so the patch is refused.
      if (body.empty() || body.back().empty()) return std::nullopt;
      body.back().pop_back();
    } else {
      body.push_back(rows[k]);
    }
  }
  std::string out;
  size_t next = 0;  // next old line to copy
  // Lines the current hunk header still promises on the old and new side; each body row uses up
  // one or both, and they must reach zero before the next header or the end.
  size_t want_old = 0, want_new = 0;
  for (const std::string& row : body) {
    if (row.rfind("@@ -", 0) == 0) {
      if (want_old != 0 || want_new != 0) return std::nullopt;
      // A count left out of a header defaults to 1, so the four-field form is tried first and then
      // the three shorter ones; b and d go back to 1 first because the first sscanf may have
      // stored some fields before it stopped.
      unsigned long a = 0, b = 1, c = 0, d = 1;
      if (std::sscanf(row.c_str(), "@@ -%lu,%lu +%lu,%lu @@", &a, &b, &c, &d) != 4) {
        b = 1, d = 1;
        if (std::sscanf(row.c_str(), "@@ -%lu +%lu,%lu @@", &a, &c, &d) != 3 &&
            std::sscanf(row.c_str(), "@@ -%lu,%lu +%lu @@", &a, &b, &c) != 3 &&
            std::sscanf(row.c_str(), "@@ -%lu +%lu @@", &a, &c) != 2) {
          return std::nullopt;
        }
      }
      // Lines are numbered from 1, but an empty old range names the line after which it sits, so
      // "-3,4" starts at index 2 while "-0,0" starts at 0 and "-3,0" at 3.
      const size_t start = b == 0 ? a : a - 1;
      // Hunks must come in order without overlap; the old lines between the previous hunk and this
      // one are copied unchanged.
      if (start < next || start > old_lines.size()) return std::nullopt;
      for (; next < start; ++next) out += old_lines[next];
      want_old = b, want_new = d;
      continue;
    }
    if (row.empty()) return std::nullopt;
    const std::string text = row.substr(1);
    if (row[0] == ' ' || row[0] == '-') {
      // Context and removed rows must equal the next old line byte for byte, line feed included,
      // and count against the old side; context rows also go to the output and count against the
      // new side.
      if (next >= old_lines.size() || old_lines[next] != text || want_old == 0) return std::nullopt;
      ++next, --want_old;
      if (row[0] == ' ') {
        if (want_new == 0) return std::nullopt;
        out += text, --want_new;
      }
    } else if (row[0] == '+') {
      if (want_new == 0) return std::nullopt;
      out += text, --want_new;
    } else {
      return std::nullopt;
    }
  }
  // The last hunk must be used up exactly; old lines after it pass through unchanged.
  if (want_old != 0 || want_new != 0) return std::nullopt;
  for (; next < old_lines.size(); ++next) out += old_lines[next];
  return out;
}

// Lines marked "-" or "+" in a unified diff.
size_t changed_rows(const std::string& patch) {
  size_t count = 0;
  const std::vector<std::string> rows = split_lines(patch);
  for (size_t k = 2; k < rows.size(); ++k) {
    if (rows[k][0] == '-' || rows[k][0] == '+') ++count;
  }
  return count;
}

// Runs GNU diff on two texts written to a folder.
class GnuDiff {
 public:
  // The GNU diff tests skip themselves when this path is not executable.
  bool available() const { return ::access(kGnuDiff, X_OK) == 0; }

  // Both texts overwrite the same two files on each call, and the labels OLD and NEW match the
  // ones the tests pass to unified_diff, so the "---"/"+++" headers compare equal; exit code 1
  // means the texts differ, and any other code but 0 is recorded as a failure while the output is
  // still returned.
  std::string run(const std::string& old_text, const std::string& new_text) {
    write_text(dir_ / "old", old_text);
    write_text(dir_ / "new", new_text);
    const test::RunResult r =
        test::run_program(kGnuDiff, {"-u", "--label", "OLD", "--label", "NEW",
                                     (dir_ / "old").string(), (dir_ / "new").string()});
    EXPECT_TRUE(r.exit_code == 0 || r.exit_code == 1) << r.err;
    return r.out;
  }

 private:
  TempDir dir_;
};

std::string repeat_lines(const std::string& stem, int from, int to) {
  std::string out;
  for (int i = from; i <= to; ++i) out += stem + std::to_string(i) + "\n";
  return out;
}

// ---------------------------------------------------------------- counts

struct StatsCase {
  const char* name;
  std::string old_text;
  std::string new_text;
  uint64_t added;
  uint64_t removed;
};

// "b" and "b\n" are different lines, so adding or taking away the last line feed counts as one
// line added and one removed. In the moved block the shortest script keeps one pair of lines in
// place and moves the other, hence 2 and 2.
TEST(LineDiffStats, Table) {
  const std::vector<StatsCase> cases = {
      {"first version", "", "a\nb\nc\n", 3, 0},
      {"first version without final line feed", "", "a\nb", 2, 0},
      {"identical", "a\nb\n", "a\nb\n", 0, 0},
      {"both empty", "", "", 0, 0},
      {"everything deleted", "a\nb\n", "", 0, 2},
      {"line feed added after the last line", "a\nb", "a\nb\n", 1, 1},
      {"line feed removed after the last line", "a\nb\n", "a\nb", 1, 1},
      {"one line replaced", "a\nb\nc\n", "a\nB\nc\n", 1, 1},
      {"line inserted", "a\nc\n", "a\nb\nc\n", 1, 0},
      {"CRLF against LF", "a\r\nb\r\n", "a\nb\r\n", 1, 1},
      {"invalid bytes decode alike", "caf\xC3\n\xFF\n", "caf\xEF\xBF\xBD\n\xFE\n", 0, 0},
      {"invalid bytes against their text", "x\xC3\xA9\n", "x\xC3\n", 1, 1},
      {"moved block", "a\nb\nc\nd\n", "c\nd\na\nb\n", 2, 2},
  };
  for (const StatsCase& c : cases) {
    const LineDiffStats st = line_diff_stats(c.old_text, c.new_text);
    EXPECT_EQ(st.added, c.added) << c.name;
    EXPECT_EQ(st.removed, c.removed) << c.name;
  }
}

TEST(LineDiff, LinesKeepTheirTerminatorAndDecodedText) {
  // The old side splits into "a\r\n" and "b" plus an invalid byte, which decodes to the
  // replacement character EF BF BD; only that second line is gone from the new side.
  const LineScript s = diff_lines("a\r\nb\xFF", "a\r\n");
  ASSERT_EQ(s.old_side.count(), 2u);
  EXPECT_EQ(s.old_side.line(0), "a\r\n");
  EXPECT_EQ(s.old_side.line(1), "b\xEF\xBF\xBD");
  EXPECT_EQ(s.removed, (std::vector<uint8_t>{0, 1}));
  EXPECT_EQ(s.added, (std::vector<uint8_t>{0}));
}

// ---------------------------------------------------------------- edit script

// Length of the shortest edit script by the textbook table.
size_t shortest_script(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  // lcs[i][j] is the longest common subsequence of a[i..] and b[j..]. Every element outside it is
  // deleted or inserted, so a={1,2}, b={2,3} gives LCS 1 and a script of 2+2-2 = 2.
  std::vector<std::vector<size_t>> lcs(a.size() + 1, std::vector<size_t>(b.size() + 1, 0));
  for (size_t i = a.size(); i-- > 0;) {
    for (size_t j = b.size(); j-- > 0;) {
      lcs[i][j] = a[i] == b[j] ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);
    }
  }
  return a.size() + b.size() - 2 * lcs[0][0];
}

// The script's length, or SIZE_MAX when it does not turn `a` into `b`.
size_t checked_script(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b,
                      const MyersLimits& limits = {}) {
  // diff_sequences marks changed elements with 1; the script is valid when the unmarked elements
  // of both sides form the same sequence, and its length is the number of marks.
  std::vector<uint8_t> ac(a.size(), 0), bc(b.size(), 0);
  diff_sequences(a, b, ac, bc, limits);
  std::vector<uint32_t> ka, kb;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!ac[i]) ka.push_back(a[i]);
  }
  for (size_t j = 0; j < b.size(); ++j) {
    if (!bc[j]) kb.push_back(b[j]);
  }
  if (ka != kb) return SIZE_MAX;
  return static_cast<size_t>(std::count(ac.begin(), ac.end(), 1) +
                             std::count(bc.begin(), bc.end(), 1));
}

std::vector<uint32_t> random_sequence(std::mt19937& rng, size_t max_len, uint32_t alphabet) {
  // The length is drawn from 0 to max_len inclusive, and each value from 0 to alphabet-1.
  std::vector<uint32_t> v(rng() % (max_len + 1));
  for (uint32_t& x : v) x = rng() % alphabet;
  return v;
}

TEST(MyersDiff, ShortestScriptOnSmallSequences) {
  // The fixed seed makes failing rounds reproducible. Even rounds change a copy of a by up to four
  // overwrites and one insertion; odd rounds draw an unrelated b. Alphabets of 2 to 9 values give
  // many equal elements.
  std::mt19937 rng(20240611);
  for (int round = 0; round < 600; ++round) {
    const uint32_t alphabet = 2 + rng() % 8;
    const std::vector<uint32_t> a = random_sequence(rng, 40, alphabet);
    std::vector<uint32_t> b = round % 2 ? random_sequence(rng, 40, alphabet) : a;
    if (round % 2 == 0) {
      for (int e = 0; e < 4 && !b.empty(); ++e) b[rng() % b.size()] = rng() % alphabet;
      b.insert(b.begin() + static_cast<long>(rng() % (b.size() + 1)), rng() % alphabet);
    }
    EXPECT_EQ(checked_script(a, b), shortest_script(a, b)) << "round " << round;
  }
}

TEST(MyersDiff, CappedSearchStillGivesAValidScript) {
  // The smallest caps and no budget: every split takes the furthest
  // diagonal, the path cut short on pathological inputs.
  MyersLimits tight;
  tight.min_cap = 1;
  tight.budget_fixed = 0;
  tight.budget_per_line = 0;
  tight.spent_cap = 1;
  std::mt19937 rng(7);
  for (int round = 0; round < 300; ++round) {
    const uint32_t alphabet = 2 + rng() % 20;
    const std::vector<uint32_t> a = random_sequence(rng, 200, alphabet);
    const std::vector<uint32_t> b = random_sequence(rng, 200, alphabet);
    // A capped search may miss the shortest script, so only validity and the lower bound are
    // checked.
    const size_t length = checked_script(a, b, tight);
    ASSERT_NE(length, SIZE_MAX) << "round " << round;
    EXPECT_GE(length, shortest_script(a, b));
  }
}

TEST(MyersDiff, SparseNumbersAndUniqueElements) {
  const std::vector<uint32_t> a = {4000000000u, 7, kUniqueElement, 4000000000u, 9};
  const std::vector<uint32_t> b = {7, 4000000000u, kUniqueElement, 9};
  // Both unique elements, and the first big number to align the rest.
  EXPECT_EQ(checked_script(a, b), 3u);
  // Empty sides: nothing to do, or every element of the one non-empty side.
  EXPECT_EQ(checked_script({}, {}), 0u);
  EXPECT_EQ(checked_script({1, 2}, {}), 2u);
  EXPECT_EQ(checked_script({}, {1, 2}), 2u);
}

TEST(MyersDiff, RunsSlideDownToTheLastEqualPlace) {
  // Deleting one of three equal lines deletes the last one, as diff does.
  std::vector<uint8_t> ac(4, 0), bc(3, 0);
  // Of the 1s in a, the first two match b and the third is deleted, giving the marks {0,0,1,0}.
  diff_sequences({1, 1, 1, 2}, {1, 1, 2}, ac, bc);
  EXPECT_EQ(ac, (std::vector<uint8_t>{0, 0, 1, 0}));
  EXPECT_EQ(bc, (std::vector<uint8_t>{0, 0, 0}));
}

// ---------------------------------------------------------------- unified

TEST(UnifiedDiff, NothingWhenTheTextsAgree) {
  EXPECT_EQ(unified_diff("", "", "OLD", "NEW"), "");
  EXPECT_EQ(unified_diff("a\nb", "a\nb", "OLD", "NEW"), "");
  // Equal once decoded.
  EXPECT_EQ(unified_diff("\xFF\n", "\xFE\n", "OLD", "NEW"), "");
}

TEST(UnifiedDiff, FormatByHand) {
  EXPECT_EQ(unified_diff("a\nb\nc\n", "a\nB\nc\n", "v1 old", "v2 new"),
            "--- v1 old\n+++ v2 new\n@@ -1,3 +1,3 @@\n a\n-b\n+B\n c\n");
  EXPECT_EQ(unified_diff("", "x", "OLD", "NEW"),
            "--- OLD\n+++ NEW\n@@ -0,0 +1 @@\n+x\n\\ No newline at end of file\n");
  EXPECT_EQ(unified_diff("x\n", "", "OLD", "NEW"), "--- OLD\n+++ NEW\n@@ -1 +0,0 @@\n-x\n");
}

struct GoldenCase {
  const char* name;
  std::string old_text;
  std::string new_text;
};

// Each case holds a point where GNU diff has a fixed format: missing final line feeds, changes at
// either end, and hunk merging, where the named cases show that six unchanged lines between two
// changes give one hunk and seven give two.
std::vector<GoldenCase> golden_cases() {
  const std::string ten = repeat_lines("line ", 1, 10);
  const std::string twenty = repeat_lines("line ", 1, 20);
  return {
      {"empty against text", "", "a\nb\nc\n"},
      {"text against empty (deleted file)", "a\nb\nc\n", ""},
      {"empty against text without line feed", "", "a\nb"},
      {"no line feed, old side", "a\nb\nc", "a\nb\nc\nd\n"},
      {"no line feed, new side", "a\nb\nc\n", "a\nb\nc"},
      {"no line feed, both sides, last line changed", "a\nb\nc", "a\nb\nC"},
      {"no line feed, both sides, earlier change", ten + "x", "line 0\n" + ten + "x"},
      {"single line without line feed changed", "x", "y"},
      {"change at the start", ten, "first\n" + repeat_lines("line ", 2, 10)},
      {"change at the end", ten, repeat_lines("line ", 1, 9) + "last\n"},
      {"change in the middle", twenty,
       repeat_lines("line ", 1, 9) + "middle\n" + repeat_lines("line ", 11, 20)},
      {"insertion at the start", ten, "new\n" + ten},
      {"insertion at the end", ten, ten + "new\n"},
      {"deletion in the middle", twenty,
       repeat_lines("line ", 1, 9) + repeat_lines("line ", 13, 20)},
      {"six unchanged lines between changes: one hunk", twenty,
       repeat_lines("line ", 1, 4) + "X\n" + repeat_lines("line ", 6, 11) + "Y\n" +
           repeat_lines("line ", 13, 20)},
      {"seven unchanged lines between changes: two hunks", twenty,
       repeat_lines("line ", 1, 4) + "X\n" + repeat_lines("line ", 6, 12) + "Y\n" +
           repeat_lines("line ", 14, 20)},
      {"many hunks", repeat_lines("l", 1, 60),
       repeat_lines("l", 1, 5) + "a\n" + repeat_lines("l", 7, 20) + repeat_lines("l", 22, 30) +
           "b\nc\n" + repeat_lines("l", 31, 50) + "d\n" + repeat_lines("l", 52, 60)},
      {"CRLF lines", "a\r\nb\r\nc\r\n", "a\r\nB\r\nc\r\n"},
      {"CRLF against LF", "a\r\nb\r\nc\r\n", "a\nb\r\nc\n"},
      {"blank lines", "\n\n\na\n\n\n", "\n\na\n\n\n\n"},
      {"repeated lines", "a\na\na\nb\na\na\n", "a\na\nb\na\na\na\n"},
      {"moved block", twenty, repeat_lines("line ", 11, 20) + repeat_lines("line ", 1, 10)},
      {"unrelated", "a\nb\nc\nd\n", "w\nx\ny\nz\n"},
      {"UTF-8 text", "caf\xC3\xA9\n\xE4\xB8\xAD\xE6\x96\x87\n", "cafe\n\xE4\xB8\xAD\xE6\x96\x87\n"},
      {"only line feeds changed", "a\nb\n", "a\n\nb\n"},
  };
}

TEST(UnifiedDiff, MatchesGnuDiffOnChosenCases) {
  GnuDiff gnu;
  if (!gnu.available()) GTEST_SKIP() << kGnuDiff << " is missing";
  for (const GoldenCase& c : golden_cases()) {
    const std::string expected = gnu.run(c.old_text, c.new_text);
    const std::string got = unified_diff(c.old_text, c.new_text, "OLD", "NEW");
    // Besides matching GNU diff byte for byte, our patch must turn the old text into the new.
    EXPECT_EQ(got, expected) << c.name;
    EXPECT_EQ(apply_unified(c.old_text, got), c.new_text) << c.name;
  }
}

TEST(UnifiedDiff, InvalidUtf8IsDiffedAsDecoded) {
  GnuDiff gnu;
  if (!gnu.available()) GTEST_SKIP() << kGnuDiff << " is missing";
  const std::string old_text = "ok\nbad \xC3(\nend\n";
  const std::string new_text = "ok\nbad \xEF\xBF\xBD(\nend\nmore \xF0\x9F\n";
  // GNU diff sees the decoded texts; ours decodes first.
  const std::string expected =
      gnu.run("ok\nbad \xEF\xBF\xBD(\nend\n", "ok\nbad \xEF\xBF\xBD(\nend\nmore \xEF\xBF\xBD\n");
  EXPECT_EQ(unified_diff(old_text, new_text, "OLD", "NEW"), expected);
}

// Small random edits, compared with GNU diff. On such inputs diff prints the
// shortest script placed as ours is, so the bytes must agree; GNU diff may
// still set aside frequent lines inside runs of lines unique to one side and
// print a longer script. Such a case is accepted only when our output
// applies and is no longer than GNU's, and such cases must stay rare.
TEST(UnifiedDiff, MatchesGnuDiffOnRandomEdits) {
  GnuDiff gnu;
  if (!gnu.available()) GTEST_SKIP() << kGnuDiff << " is missing";
  std::mt19937 rng(424242);
  // Index below n; n must not be zero.
  const auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  int rounds = 0, different = 0;
  for (int round = 0; round < 400; ++round, ++rounds) {
    const size_t alphabet = 2 + pick(12);
    // Rounds cycle through 0, 250 and 500 per mille of lines that are unique ("u" plus a random
    // number); the rest are one letter from a small alphabet and repeat often.
    const unsigned unique_per_mille = (round % 3) * 250;
    const auto line = [&]() -> std::string {
      if (rng() % 1000 < unique_per_mille) return "u" + std::to_string(rng()) + "\n";
      return std::string(1, static_cast<char>('a' + pick(alphabet))) + "\n";
    };
    std::vector<std::string> a(pick(40));
    for (std::string& l : a) l = line();
    std::vector<std::string> b = a;
    // One to five edits, each deleting one to three lines, inserting one to three, or replacing
    // one line.
    const int edits = 1 + static_cast<int>(pick(5));
    for (int e = 0; e < edits; ++e) {
      const size_t at = pick(b.size() + 1);
      switch (pick(3)) {
        case 0:
          if (!b.empty()) {
            // at can be b.size(), one past the end, so deletes and replacements are pulled back to
            // the last line.
            const size_t from = std::min(at, b.size() - 1);
            b.erase(b.begin() + static_cast<long>(from),
                    b.begin() + static_cast<long>(std::min(b.size(), from + 1 + pick(3))));
          }
          break;
        case 1:
          for (size_t k = 1 + pick(3); k > 0; --k)
            b.insert(b.begin() + static_cast<long>(at), line());
          break;
        default:
          if (!b.empty()) b[std::min(at, b.size() - 1)] = line();
      }
    }
    std::string old_text, new_text;
    for (const std::string& l : a) old_text += l;
    for (const std::string& l : b) new_text += l;
    if (pick(5) == 0 && !old_text.empty()) old_text.pop_back();
    if (pick(5) == 0 && !new_text.empty()) new_text.pop_back();

    const std::string expected = gnu.run(old_text, new_text);
    const std::string got = unified_diff(old_text, new_text, "OLD", "NEW");
    // Whether or not the bytes match GNU diff, our patch must apply.
    ASSERT_EQ(apply_unified(old_text, got), new_text) << "round " << round;
    if (got != expected) {
      ++different;
      EXPECT_LE(changed_rows(got), changed_rows(expected)) << "round " << round;
    }
  }
  // At most 1% of rounds, that is 4 of 400, may differ from GNU diff.
  EXPECT_LE(different * 100, rounds) << different << " of " << rounds << " differ from GNU diff";
}

// ---------------------------------------------------------------- bounds

std::string random_tokens(std::mt19937& rng, size_t lines, int max_len) {
  // Lines of 1 to max_len letters from 'a' to 'h'; with max_len 3 there are only 8 + 64 + 512 =
  // 584 possible lines, so lines repeat heavily across a large text.
  std::string out;
  for (size_t i = 0; i < lines; ++i) {
    const int len = 1 + static_cast<int>(rng() % max_len);
    for (int k = 0; k < len; ++k) out += static_cast<char>('a' + rng() % 8);
    out += '\n';
  }
  return out;
}

TEST(LineDiff, UnrelatedLargeTextsFinishWithAValidScript) {
  // Two unrelated texts of 200k short lines each: every line has thousands
  // of partners opposite, the worst case for the search. Only correctness is
  // checked; the cost cap is what makes this finish.
  std::mt19937 rng(99);
  const std::string old_text = random_tokens(rng, 200000, 3);
  const std::string new_text = random_tokens(rng, 200000, 3);
  const LineScript s = diff_lines(old_text, new_text);
  EXPECT_TRUE(script_applies(s));
  const LineDiffStats st = line_diff_stats(old_text, new_text);
  // The counts must agree with the marks of diff_lines. Both sides have 200000 lines, so equal
  // kept counts on each side mean as many lines added as removed.
  EXPECT_EQ(st.removed, static_cast<uint64_t>(std::count(s.removed.begin(), s.removed.end(), 1)));
  EXPECT_EQ(200000 - st.removed, 200000 - st.added);
  EXPECT_GT(st.added, 0u);
  const std::string patch = unified_diff(old_text, new_text, "OLD", "NEW");
  EXPECT_EQ(apply_unified(old_text, patch), new_text);
}

TEST(LineDiff, SpentBudgetStillFindsSmallEdits) {
  // With the budget gone from the start, splits are capped at a few steps;
  // scattered small edits in a long text are still found exactly.
  MyersLimits spent;
  spent.budget_fixed = 0;
  spent.budget_per_line = 0;
  std::mt19937 rng(5);
  const std::string old_text = random_tokens(rng, 20000, 6);
  std::vector<std::string> lines = split_lines(old_text);
  for (size_t k = 100; k < lines.size(); k += 1000) lines[k] = "edited\n";
  std::string new_text;
  for (const std::string& l : lines) new_text += l;
  const LineScript s = diff_lines(old_text, new_text, spent);
  EXPECT_TRUE(script_applies(s));
  EXPECT_EQ(std::count(s.added.begin(), s.added.end(), 1), 20);
  EXPECT_EQ(std::count(s.removed.begin(), s.removed.end(), 1), 20);
}

}  // namespace
}  // namespace tw
