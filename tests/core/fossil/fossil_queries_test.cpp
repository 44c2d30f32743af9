/*
 * Tests the Fossil query layer at three levels. The first level is pure text helpers: SQL literal
 * quoting, comment newline unescaping, parsing history and file-version lines, and id prefix
 * filtering. The second runs queries against a real repository built fresh in a sandbox for each
 * test. The third checks output framing through a script that prints a fixed file. In the
 * repository fixture, SetUp creates the repository and opens the checkout, and each commit() call
 * then writes a file, moves its mtime, adds it and commits it. all_versions() and watermark() open
 * their own RepositoryDb on every call, so each read sees the latest commits.
 */
#include "core/fossil/fossil_queries.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <ostream>

#include "core/fossil/fossil_commands.h"
#include "core/fossil/repository_db.h"
#include "core/vault/vault_paths.h"
#include "support/test_support.h"

namespace tw {

// Readable failures; internal so that no other suite sees them.
static void PrintTo(const HistoryRow& r, std::ostream* os) {
  *os << fmt::format("{{{}, {}, {}, {}, {:?}}}", r.uuid, r.time, r.name.value_or("<none>"),
                     r.hidden, r.comment);
}
// Formats the key and comment with {:?}, so a key holding a bar or a line feed still prints on one
// readable line when an assertion fails.
static void PrintTo(const FileVersionRow& r, std::ostream* os) {
  *os << fmt::format("{{{:?}, {}, {}, {}, {}, {}, {}, {:?}}}", r.key, r.uuid, r.mtime, r.epoch,
                     r.name.value_or("<none>"), r.hidden, r.mid, r.comment);
}

namespace {

using std::chrono::seconds;
using std::chrono::system_clock;

// Sixty-four lowercase hex characters, the id length the parsers accept; kMixed has the same
// length with mixed case.
const std::string kLower = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const std::string kMixed = "0123456789ABCDEF0123456789abcdef0123456789AbCdEf0123456789aBcDeF";
// Forty hex characters; the parse cases expect a row with an id of this length to be refused.
const std::string kSha1 = "0123456789abcdef0123456789abcdef01234567";

// Writes each byte as two uppercase hex digits, so the result is twice the input's length.
// Iterating as unsigned char keeps a byte above 0x7F as two digits, e.g. 0xF0 gives "F0".
std::string hex(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) out += fmt::format("{:02X}", c);
  return out;
}

// ---- Pure text ----

TEST(FossilQueriesText, SqlLiteralDoublesSingleQuotesAndNothingElse) {
  // The single quote is doubled and the whole value wrapped in quotes: it's becomes 'it''s'.
  EXPECT_EQ(sql_literal("C/notes/it's.md"), "'C/notes/it''s.md'");
  // Each of the two quotes doubles to give four, and the wrapping quotes bring the total to six.
  EXPECT_EQ(sql_literal("''"), "''''''");
  EXPECT_EQ(sql_literal(""), "''");
  // Bars, line feeds, backslashes, double quotes and percent signs pass through untouched, so the
  // single quote is the only character that changes.
  EXPECT_EQ(sql_literal("a|b\nc\\d\"e%"), "'a|b\nc\\d\"e%'");
}

TEST(FossilQueriesText, UnescapeReplacesEveryMark) {
  // Marks are replaced left to right without overlap. In "~N~N~" the first mark consumes the
  // shared tilde, leaving "\nN~". A lowercase "~n~" and an unterminated "~N" stay as they are.
  const std::pair<std::string, std::string> cases[] = {
      {"a~N~b", "a\nb"}, {"~N~~N~", "\n\n"}, {"~~N~~", "~\n~"}, {"~N~N~", "\nN~"},
      {"~N", "~N"},      {"~n~", "~n~"},     {"", ""},          {"a|b", "a|b"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(unescape_comment_newlines(in), out) << in;
}

// An input line with the row it must yield; nullopt means the parser must refuse the line.
struct HistoryLineCase {
  std::string line;
  std::optional<HistoryRow> row;
};

// Prints only the quoted, escaped line, so a failing parameter is named by its input.
void PrintTo(const HistoryLineCase& c, std::ostream* os) {
  *os << fmt::format("{:?}", c.line);
}

class ParseHistoryRowTest : public testing::TestWithParam<HistoryLineCase> {};

TEST_P(ParseHistoryRowTest, ParsesOrRefuses) {
  EXPECT_EQ(parse_history_row(GetParam().line), GetParam().row);
}

// Lines read id|time|name|hidden|comment. Time takes one optional sign and spans the full int64
// range; "1.5", empty, " 1", "+-1" and one past INT64_MAX are refused. Only an exact "1" sets
// hidden: "1 " and "true" both read as false. An empty name becomes nullopt. Ids must be exactly
// 64 hex characters, so 40, 65 or a 'g' are refused, as is a line with only four columns.
INSTANTIATE_TEST_SUITE_P(
    Queries, ParseHistoryRowTest,
    testing::Values(HistoryLineCase{kLower + "|1700000000|v1|1|[manual] a.md",
                                    HistoryRow{kLower, 1700000000, "v1", true, "[manual] a.md"}},
                    // Ids keep their case as printed.
                    HistoryLineCase{kMixed + "|0||0|c",
                                    HistoryRow{kMixed, 0, std::nullopt, false, "c"}},
                    // The comment is the rest of the line, bars included.
                    HistoryLineCase{kLower + "|-5||0|a|b||c",
                                    HistoryRow{kLower, -5, std::nullopt, false, "a|b||c"}},
                    HistoryLineCase{kLower + "|+7|n|1 |[scan] a~N~~N~note",
                                    HistoryRow{kLower, 7, "n", false, "[scan] a\n\nnote"}},
                    HistoryLineCase{kLower + "|-9223372036854775808||true|",
                                    HistoryRow{kLower, INT64_MIN, std::nullopt, false, ""}},
                    HistoryLineCase{kSha1 + "|1||0|c", std::nullopt},
                    HistoryLineCase{kLower + "0|1||0|c", std::nullopt},
                    HistoryLineCase{kLower.substr(1) + "g|1||0|c", std::nullopt},
                    HistoryLineCase{kLower + "|1.5||0|c", std::nullopt},
                    HistoryLineCase{kLower + "|||0|c", std::nullopt},
                    HistoryLineCase{kLower + "| 1||0|c", std::nullopt},
                    HistoryLineCase{kLower + "|+-1||0|c", std::nullopt},
                    HistoryLineCase{kLower + "|9223372036854775808||0|c", std::nullopt},
                    HistoryLineCase{kLower + "|1||0", std::nullopt},
                    HistoryLineCase{"", std::nullopt}));

// Same shape as HistoryLineCase, for the eight-column file-version rows.
struct FileVersionLineCase {
  std::string line;
  std::optional<FileVersionRow> row;
};

void PrintTo(const FileVersionLineCase& c, std::ostream* os) {
  *os << fmt::format("{:?}", c.line);
}

class FileVersionRowTest : public testing::TestWithParam<FileVersionLineCase> {};

// The row from a line's eight columns, the last one the rest of the line.
std::optional<FileVersionRow> row_of_line(std::string_view line) {
  std::array<std::string_view, 8> columns;
  // The loop stops after seven splits because i + 1 < 8, so the eighth column keeps every later
  // bar, as in comment "x|y". A line with fewer than seven bars is refused before
  // file_version_row_of is called.
  for (size_t i = 0; i + 1 < columns.size(); ++i) {
    const size_t bar = line.find('|');
    if (bar == std::string_view::npos) return std::nullopt;
    columns[i] = line.substr(0, bar);
    line.remove_prefix(bar + 1);
  }
  columns.back() = line;
  return file_version_row_of(columns);
}

TEST_P(FileVersionRowTest, ParsesOrRefuses) {
  EXPECT_EQ(row_of_line(GetParam().line), GetParam().row);
}

// Fixes name "v2", hidden "1" and a comment holding both a ~N~ mark and a bar, so each case varies
// only key, id, mtime, epoch and mid.
std::string version_line(std::string_view key_hex, std::string_view id, std::string_view mtime,
                         std::string_view epoch, std::string_view mid) {
  return fmt::format("{}|{}|{}|{}|v2|1|{}|[manual] a.md~N~n|b", key_hex, id, mtime, epoch, mid);
}

// The key column is hex: empty, odd-length "686" and non-hex "zz" are refused. mtime accepts
// "2460263" and "-.5" but refuses "1e5", "inf", "1.2.3" and empty. Epoch must be an integer, so
// "1.0" fails. mid accepts "+3" and refuses "x".
INSTANTIATE_TEST_SUITE_P(
    Queries, FileVersionRowTest,
    testing::Values(
        FileVersionLineCase{
            version_line(hex("home/u/a.md"), kLower, "2460263.42592593", "1700000000", "12"),
            FileVersionRow{"home/u/a.md", kLower, 2460263.42592593, 1700000000, "v2", true, 12,
                           "[manual] a.md\nn|b"}},
        // The key arrives in hex, so a bar or a line feed in it cannot split the row.
        FileVersionLineCase{
            hex("h/u/p|i\npe.md") + "|" + kMixed + "|2460263|-1|||+3|x|y",
            FileVersionRow{"h/u/p|i\npe.md", kMixed, 2460263.0, -1, std::nullopt, false, 3, "x|y"}},
        // An escaped Fossil name is read back as the key it spells.
        FileVersionLineCase{hex("~h%2F%F0%9F%8E%89.md") + "|" + kLower + "|1.5|1||0|1|c",
                            FileVersionRow{"h/🎉.md", kLower, 1.5, 1, std::nullopt, false, 1, "c"}},
        FileVersionLineCase{"682f|" + kLower + "|-.5|0||0|0|",
                            FileVersionRow{"h/", kLower, -0.5, 0, std::nullopt, false, 0, ""}},
        FileVersionLineCase{version_line("", kLower, "1.5", "1", "1"), std::nullopt},
        FileVersionLineCase{version_line("686", kLower, "1.5", "1", "1"), std::nullopt},
        FileVersionLineCase{version_line("zz", kLower, "1.5", "1", "1"), std::nullopt},
        FileVersionLineCase{version_line("68", kSha1, "1.5", "1", "1"), std::nullopt},
        FileVersionLineCase{version_line("68", kLower, "1e5", "1", "1"), std::nullopt},
        FileVersionLineCase{version_line("68", kLower, "inf", "1", "1"), std::nullopt},
        FileVersionLineCase{version_line("68", kLower, "1.2.3", "1", "1"), std::nullopt},
        FileVersionLineCase{version_line("68", kLower, "", "1", "1"), std::nullopt},
        FileVersionLineCase{version_line("68", kLower, "1.5", "1.0", "1"), std::nullopt},
        FileVersionLineCase{version_line("68", kLower, "1.5", "1", "x"), std::nullopt}));

// Matching compares bytes exactly, so "abc" misses the "ABC" id. Matches keep their list order, an
// empty prefix returns every row, and a prefix longer than any id matches nothing.
TEST(FossilQueriesText, UuidPrefixMatchesExactBytesInListOrder) {
  const auto row = [](std::string uuid) { return HistoryRow{uuid, 0, std::nullopt, false, ""}; };
  const std::vector<HistoryRow> rows = {
      row("abc1" + kLower.substr(4)), row("abd" + kLower.substr(3)), row("ABC" + kLower.substr(3)),
      row("abc2" + kLower.substr(4))};
  EXPECT_EQ(uuid_prefix_matches(rows, "abc"), (std::vector<HistoryRow>{rows[0], rows[3]}));
  EXPECT_EQ(uuid_prefix_matches(rows, "ABC"), std::vector<HistoryRow>{rows[2]});
  EXPECT_EQ(uuid_prefix_matches(rows, ""), rows);
  EXPECT_TRUE(uuid_prefix_matches(rows, "abc1" + kLower.substr(4) + "0").empty());
}

// ---- The real Fossil ----

// A vault laid out as the program makes it: vault.fossil in the data folder
// and the checkout beside it, opened as "../vault.fossil".
class FossilQueriesRepoTest : public testing::Test {
 protected:
  // The checkout folder is created before opening because the open runs inside it. A fatal ASSERT
  // here ends SetUp, and gtest then skips the test body.
  void SetUp() override {
    paths_ = vault_paths(sb_.data());
    fs::create_directories(paths_.checkout);
    const Status made = fossil_init_repo(paths_.root, paths_.repo.string());
    ASSERT_TRUE(made.ok()) << made.error().render();
    const Status opened = fossil_open_checkout(paths_.checkout, "../vault.fossil");
    ASSERT_TRUE(opened.ok()) << opened.error().render();
  }

  // Writes `content` to the shadow copy of `key` and commits it; the new id.
  std::string commit(const std::string& key, const std::string& content,
                     const std::optional<std::string>& note = std::nullopt,
                     std::optional<system_clock::time_point> date = std::nullopt) {
    // The key's slashes make nested folders under the checkout, so the parent must exist before
    // writing.
    const fs::path file = paths_.checkout / key;
    fs::create_directories(file.parent_path());
    test::write_text(file, content);
    // Fossil notices a change by size and whole-second mtime; a distinct
    // mtime per write makes it look at the content.
    fs::last_write_time(
        file, fs::file_time_type::clock::now() - std::chrono::hours(1) + seconds(++writes_));
    // Failures are recorded with EXPECT rather than ASSERT, so commit() still returns: it gives an
    // empty id when the commit failed.
    const Status added = fossil_add(paths_.checkout, key_to_native_path(key));
    EXPECT_TRUE(added.ok()) << added.error().render();
    // With date left as nullopt, Fossil stamps the check-in itself; the tests pass explicit times
    // where order or values are checked.
    auto id = fossil_commit(paths_.checkout, key_to_native_path(key), comment_of(key, note), date);
    EXPECT_TRUE(id.ok()) << id.error().render();
    return id.ok() ? *id : std::string();
  }

  // For example, kA with note "n" gives "[manual] home/u/notes/a.md\nn"; without a note there is
  // no trailing line feed.
  static std::string comment_of(const std::string& key, const std::optional<std::string>& note) {
    return "[manual] " + key + (note ? "\n" + *note : "");
  }

  static system_clock::time_point at(int64_t unix_seconds) {
    return system_clock::time_point(seconds(unix_seconds));
  }

  // Every version of every file, as a cache's first sync reads them.
  std::vector<FileVersionRow> all_versions() {
    // A failed open or read is recorded and yields an empty list, so the caller's size checks
    // report the problem.
    auto repo = RepositoryDb::open(paths_);
    EXPECT_TRUE(repo.ok()) << repo.error().render();
    if (!repo) return {};
    auto delta = repo->file_versions_since(-1, -1);
    EXPECT_TRUE(delta.ok()) << delta.error().render();
    return delta ? delta->rows : std::vector<FileVersionRow>{};
  }

  // Returns a default watermark on failure so comparisons still run and show the mismatch.
  FossilWatermark watermark() {
    auto repo = RepositoryDb::open(paths_);
    EXPECT_TRUE(repo.ok()) << repo.error().render();
    if (!repo) return {};
    auto wm = repo->watermark();
    EXPECT_TRUE(wm.ok()) << wm.error().render();
    return wm ? *wm : FossilWatermark{};
  }

  // Reduces a file's history to its ids, keeping the query's newest-first order.
  std::vector<std::string> history_ids(const std::string& key) {
    auto rows = fossil_file_history(paths_.checkout, key);
    EXPECT_TRUE(rows.ok()) << rows.error().render();
    std::vector<std::string> ids;
    if (rows) {
      for (const HistoryRow& r : *rows) ids.push_back(r.uuid);
    }
    return ids;
  }

  test::Sandbox sb_;
  VaultPaths paths_;
  // Raised on every write, so each file gets a distinct whole-second mtime within the past hour.
  int writes_ = 0;
};

const std::string kA = "home/u/notes/a.md";
const std::string kB = "home/u/notes/b.md";
// Unix seconds; tests space commits from this base so the expected times and order are known.
constexpr int64_t kT0 = 1700000000;

// The kB commit in between shows history is filtered by file. The padded note keeps its spaces,
// and the two-line note comes back with its line feed.
TEST_F(FossilQueriesRepoTest, FileHistoryListsEveryVersionNewestFirst) {
  const std::string v1 = commit(kA, "one\n", "first note\nsecond line", at(kT0));
  commit(kB, "other\n", std::nullopt, at(kT0 + 30));
  const std::string v2 = commit(kA, "two\n", std::nullopt, at(kT0 + 60));
  const std::string v3 = commit(kA, "three\n", "  padded  ", at(kT0 + 120));

  auto rows = fossil_file_history(paths_.checkout, kA);
  ASSERT_TRUE(rows.ok()) << rows.error().render();
  EXPECT_EQ(*rows, (std::vector<HistoryRow>{
                       {v3, kT0 + 120, std::nullopt, false, comment_of(kA, "  padded  ")},
                       {v2, kT0 + 60, std::nullopt, false, comment_of(kA, std::nullopt)},
                       {v1, kT0, std::nullopt, false, comment_of(kA, "first note\nsecond line")},
                   }));
}

// Both commits carry the same time, so the tie is broken by record id: the later commit, with the
// larger mid, is listed first in both queries.
TEST_F(FossilQueriesRepoTest, EqualTimesListTheLargerRecordIdFirst) {
  const std::string first = commit(kA, "one\n", std::nullopt, at(kT0));
  const std::string second = commit(kA, "two\n", std::nullopt, at(kT0));
  EXPECT_EQ(history_ids(kA), (std::vector<std::string>{second, first}));

  const auto all = all_versions();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].uuid, second);
  EXPECT_EQ(all[1].uuid, first);
  EXPECT_EQ(all[0].mtime, all[1].mtime);
  EXPECT_GT(all[0].mid, all[1].mid);
}

// The literal "~N~" typed in the note reads back as a line feed, CR LF reads back as a lone line
// feed, and the bars survive.
TEST_F(FossilQueriesRepoTest, CommentKeepsBarsAndMarksAndLosesCarriageReturns) {
  commit(kA, "x\n", "a | b ~N~ c\r\nd|", at(kT0));
  auto rows = fossil_file_history(paths_.checkout, kA);
  ASSERT_TRUE(rows.ok()) << rows.error().render();
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].comment, "[manual] " + kA + "\na | b \n c\nd|");
}

// These keys hold a quote, a bar, a line feed and a leading dash. kA and the bar key get two
// versions each, and times 60 seconds apart make every history strictly ordered.
TEST_F(FossilQueriesRepoTest, AllFileVersionsKeepsAwkwardKeysIntactInKeyOrder) {
  const std::string quote = "home/u/notes/it's.md";
  const std::string bar = "home/u/notes/p|ipe.md";
  const std::string feed = "home/u/notes/line\nfeed.md";
  const std::string dash = "home/u/notes/-dash.md";
  std::map<std::string, std::vector<std::string>> ids;  // newest first, like the query
  int64_t t = kT0;
  for (const std::string& key : {kA, quote, bar, feed, dash, kA, bar}) {
    // Inserting at the front builds each key's ids newest first, matching the history order.
    ids[key].insert(ids[key].begin(), commit(key, "v" + std::to_string(t) + "\n", "n", at(t)));
    t += 60;
  }

  // Each key finds its own versions and nothing else.
  for (const auto& [key, expected] : ids) EXPECT_EQ(history_ids(key), expected) << key;

  std::vector<std::pair<std::string, std::string>> got;
  for (const FileVersionRow& r : all_versions()) {
    got.emplace_back(r.key, r.uuid);
    EXPECT_EQ(r.comment, comment_of(r.key, "n"));
    EXPECT_GE(r.epoch, kT0);
    EXPECT_FALSE(r.name.has_value());
    EXPECT_FALSE(r.hidden);
  }
  std::vector<std::pair<std::string, std::string>> expected;
  for (const auto& [key, key_ids] : ids) {  // std::map orders keys bytewise, as SQLite does
    for (const std::string& id : key_ids) expected.emplace_back(key, id);
  }
  EXPECT_EQ(got, expected);
}

TEST_F(FossilQueriesRepoTest, FileWithoutVersionsHasEmptyHistory) {
  commit(kA, "x\n");
  // A key with no commits gives an empty list, not an error.
  EXPECT_TRUE(history_ids("home/u/notes/never.md").empty());
  // The key is a literal, never SQL.
  EXPECT_TRUE(history_ids("x' OR '1'='1").empty());
}

TEST_F(FossilQueriesRepoTest, RemovalCheckinIsNotAVersion) {
  const std::string kept = commit(kA, "x\n");
  commit(kB, "y\n");
  ASSERT_TRUE(fossil_rm(paths_.checkout, key_to_native_path(kA)).ok());
  // The empty braces give a nullopt date, so Fossil stamps the removal check-in itself.
  auto removal = fossil_commit(paths_.checkout, key_to_native_path(kA), "[manual] rm", {});
  ASSERT_TRUE(removal.ok()) << removal.error().render();

  // The removal check-in leaves kA with one version in both the history and the full listing.
  EXPECT_EQ(history_ids(kA), std::vector<std::string>{kept});
  const auto all = all_versions();
  EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const auto& r) { return r.key == kA; }), 1);
  // It is still a check-in of the repository.
  auto recent = fossil_recent_checkins(paths_.checkout, 1);
  ASSERT_TRUE(recent.ok()) << recent.error().render();
  ASSERT_EQ(recent->size(), 1u);
  EXPECT_EQ((*recent)[0].uuid, *removal);
}

// Newest first, the order is c3, c2, c1, then the repository's initial check-in. A limit of 2 cuts
// after c2, a limit of 100 returns all four, and a limit of 0 returns none.
TEST_F(FossilQueriesRepoTest, RecentCheckinsNewestFirstUpToTheLimit) {
  const std::string c1 = commit(kA, "1\n");
  const std::string c2 = commit(kB, "2\n", "with note");
  const std::string c3 = commit(kA, "3\n");

  auto two = fossil_recent_checkins(paths_.checkout, 2);
  ASSERT_TRUE(two.ok()) << two.error().render();
  ASSERT_EQ(two->size(), 2u);
  EXPECT_EQ((*two)[0].uuid, c3);
  EXPECT_EQ((*two)[1].uuid, c2);
  EXPECT_EQ((*two)[1].comment, comment_of(kB, "with note"));

  auto all = fossil_recent_checkins(paths_.checkout, 100);
  ASSERT_TRUE(all.ok()) << all.error().render();
  ASSERT_EQ(all->size(), 4u);  // the repository's own first, empty check-in included
  EXPECT_EQ((*all)[2].uuid, c1);

  auto none = fossil_recent_checkins(paths_.checkout, 0);
  ASSERT_TRUE(none.ok()) << none.error().render();
  EXPECT_TRUE(none->empty());
}

TEST_F(FossilQueriesRepoTest, NameAndHiddenTagsReadBackUntilCancelled) {
  // Today's times, so that both are newer than the repository's first check-in.
  const std::string v1 = commit(kA, "1\n");
  const std::string v2 = commit(kA, "2\n");
  // A prefixed tag's value is read back as the name of v1, while the raw "hidden" tag marks v2
  // hidden.
  ASSERT_TRUE(
      fossil_tag_add(paths_.checkout, TagForm::prefixed, "ombrel-name", v1, "before edit").ok());
  ASSERT_TRUE(fossil_tag_add(paths_.checkout, TagForm::raw, "hidden", v2, std::nullopt).ok());

  // name and hidden of v2, then v1, as every query sees them
  using Marks = std::vector<std::pair<std::optional<std::string>, bool>>;
  // Runs all three queries and requires them to agree, so one expectation covers every query.
  const auto marks = [&] {
    Marks history, recent, versions;
    auto h = fossil_file_history(paths_.checkout, kA);
    auto r = fossil_recent_checkins(paths_.checkout, 2);
    EXPECT_TRUE(h.ok() && r.ok());
    if (h && r) {
      for (const auto& row : *h) history.emplace_back(row.name, row.hidden);
      for (const auto& row : *r) recent.emplace_back(row.name, row.hidden);
    }
    for (const auto& row : all_versions()) versions.emplace_back(row.name, row.hidden);
    EXPECT_EQ(history, recent);
    EXPECT_EQ(history, versions);
    return history;
  };
  EXPECT_EQ(marks(), (Marks{{std::nullopt, true}, {"before edit", false}}));

  // Once the tags are cancelled, both versions read back with no name and not hidden.
  ASSERT_TRUE(fossil_tag_cancel(paths_.checkout, TagForm::prefixed, "ombrel-name", v1).ok());
  ASSERT_TRUE(fossil_tag_cancel(paths_.checkout, TagForm::raw, "hidden", v2).ok());
  EXPECT_EQ(marks(), (Marks{{std::nullopt, false}, {std::nullopt, false}}));
}

// A commit raises event_count by one and max_objid. A tag raises tagxref_count. Reading again with
// no change gives an equal watermark.
TEST_F(FossilQueriesRepoTest, WatermarkMovesWithEveryCommitAndTag) {
  const FossilWatermark w0 = watermark();
  EXPECT_EQ(w0.event_count, 1);  // the repository's first, empty check-in
  EXPECT_GT(w0.max_objid, 0);

  const std::string v1 = commit(kA, "1\n");
  const FossilWatermark w1 = watermark();
  EXPECT_EQ(w1.event_count, w0.event_count + 1);
  EXPECT_GT(w1.max_objid, w0.max_objid);

  ASSERT_TRUE(fossil_tag_add(paths_.checkout, TagForm::raw, "hidden", v1, std::nullopt).ok());
  const FossilWatermark w2 = watermark();
  EXPECT_GT(w2.tagxref_count, w1.tagxref_count);

  EXPECT_EQ(watermark(), w2);
}

// Outside any checkout both queries fail with the runner's error. The chain has a single link and
// keeps the runner's prefix, so the query layer adds no context of its own.
TEST_F(FossilQueriesRepoTest, RunnerFailuresPassThroughUnchanged) {
  const fs::path outside = sb_.home();  // no checkout here
  for (const Error& e :
       {fossil_file_history(outside, kA).error(), fossil_recent_checkins(outside, 5).error()}) {
    EXPECT_EQ(e.chain().size(), 1u) << e.render();
    EXPECT_TRUE(e.message().starts_with("fossil sql 失败: ")) << e.render();
  }
}

// ---- Output framing, through a stand-in for Fossil that prints fixed text ----

class FossilQueriesOutputTest : public testing::Test {
 protected:
  // Every later Fossil call prints `output` and exits 0.
  void fossil_prints(const std::string& output) {
    test::write_text(sb_.root() / "output", output);
    // cat reproduces the file byte for byte, so CR, blank lines and a missing final line feed
    // reach the parser as written.
    test::write_script(sb_.root() / "fossil", "cat '" + (sb_.root() / "output").string() + "'\n");
    // Every Fossil call the code under test makes after this runs the script.
    sb_.env().set("TARNWICK_FOSSIL", (sb_.root() / "fossil").string());
  }

  test::Sandbox sb_;
};

// The CR before the line feed is dropped from the first comment. The text line, the 40-character
// id and the empty line are skipped. The final line is parsed without a line feed, and order is
// kept.
TEST_F(FossilQueriesOutputTest, RowsKeepOrderAndSkipLinesThatDoNotParse) {
  fossil_prints(kLower + "|2||0|second|with bar\r\n" + "not a row\n" + kSha1 + "|1||0|old\n\n" +
                kMixed + "|1|n|1|last without line end");
  auto rows = fossil_file_history(sb_.root(), kA);
  ASSERT_TRUE(rows.ok()) << rows.error().render();
  EXPECT_EQ(*rows, (std::vector<HistoryRow>{{kLower, 2, std::nullopt, false, "second|with bar"},
                                            {kMixed, 1, "n", true, "last without line end"}}));
}

}  // namespace
}  // namespace tw
