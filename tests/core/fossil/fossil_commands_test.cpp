/*
 * Checks the Fossil command wrappers in two ways. The fake-based tests set the fake's output with
 * prints before each call and read back the exact argument vector with args. They check how
 * New_Version lines are found and how exit codes and standard error turn into failures. The real
 * tests run the installed Fossil in a sandboxed vault and check round-tripped bytes, keys that
 * look like options, date overrides, SQL failures, and that init prints nothing. Two pure helpers,
 * rfc3339_utc_millis and key_to_native_path, are tested without any Fossil.
 */
#include "core/fossil/fossil_commands.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "platform/unique_fd.h"
#include "support/fake_fossil.h"
#include "support/test_support.h"

namespace tw {
namespace {

using namespace std::chrono;
using namespace std::string_literals;
using tw::test::FakeFossil;
using tw::test::read_text;
using tw::test::Sandbox;
using tw::test::ScopedEnv;
using tw::test::TempDir;
using tw::test::write_script;
using tw::test::write_text;

class FossilCommandsFake : public ::testing::Test {
 protected:
  Sandbox sandbox_;
  FakeFossil fake_;  // after the sandbox, which clears TARNWICK_FOSSIL
};

// Builds a UTC instant from a day plus an offset, e.g. 1 March 2026 plus 8:15:30.250.
system_clock::time_point utc(sys_days day, milliseconds since_midnight) {
  return system_clock::time_point(day) + since_midnight;
}

// Gives "ok" or the rendered error, so a failing EXPECT_EQ shows Fossil's message in its diff.
std::string status_text(const Status& s) {
  return s ? "ok" : s.error().render();
}

template <class T>
std::string status_text(const Result<T>& r) {
  return r ? "ok" : r.error().render();
}

TEST_F(FossilCommandsFake, ArgumentVectors) {
  const fs::path w = fake_.work();
  const auto date =
      utc(sys_days{2026y / 3 / 1}, hours(8) + minutes(15) + seconds(30) + milliseconds(250));
  struct Case {
    const char* name;
    std::function<std::string()> call;
    std::vector<std::string> args;
  };
  // add always carries --allow-reserved and open always carries --force. Commit always carries
  // --no-warnings and --allow-older, and a date goes in as --date-override just before
  // --allow-older. An empty tag value is still passed as an argument, while nullopt leaves it out.
  const std::vector<Case> cases = {
      {"add",
       [&] { return status_text(fossil_add(w, "./a/-b c.md")); },
       {"add", "--allow-reserved", "./a/-b c.md"}},
      {"rm", [&] { return status_text(fossil_rm(w, "./a/x.md")); }, {"rm", "./a/x.md"}},
      {"init",
       [&] { return status_text(fossil_init_repo(w, "/d/vault.fossil")); },
       {"init", "/d/vault.fossil"}},
      {"open",
       [&] { return status_text(fossil_open_checkout(w, "../vault.fossil")); },
       {"open", "../vault.fossil", "--force"}},
      {"tag add",
       [&] {
         return status_text(fossil_tag_add(w, TagForm::prefixed, "name", "abc", std::nullopt));
       },
       {"tag", "add", "name", "abc"}},
      {"tag add raw value",
       [&] { return status_text(fossil_tag_add(w, TagForm::raw, "tw:n", "abc", "v 1")); },
       {"tag", "add", "--raw", "tw:n", "abc", "v 1"}},
      {"tag add value",
       [&] { return status_text(fossil_tag_add(w, TagForm::prefixed, "n", "abc", "")); },
       {"tag", "add", "n", "abc", ""}},
      {"tag cancel",
       [&] { return status_text(fossil_tag_cancel(w, TagForm::prefixed, "n", "abc")); },
       {"tag", "cancel", "n", "abc"}},
      {"tag cancel raw",
       [&] { return status_text(fossil_tag_cancel(w, TagForm::raw, "tw:n", "abc")); },
       {"tag", "cancel", "--raw", "tw:n", "abc"}},
      {"cat", [&] { return status_text(fossil_cat(w, "./f", std::nullopt)); }, {"cat", "./f"}},
      {"cat -r",
       [&] { return status_text(fossil_cat(w, "./f", "abc")); },
       {"cat", "./f", "-r", "abc"}},
      {"commit",
       [&] { return status_text(fossil_commit(w, "./f", "line one\nline two", std::nullopt)); },
       {"commit", "--no-warnings", "--allow-older", "-m", "line one\nline two", "./f"}},
      {"commit dated",
       [&] { return status_text(fossil_commit(w, "./f", "m", date)); },
       {"commit", "--no-warnings", "--date-override", "2026-03-01T08:15:30.250Z", "--allow-older",
        "-m", "m", "./f"}},
      {"sql",
       [&] { return status_text(fossil_sql(w, "SELECT 'a|b';")); },
       {"sql", "--readonly", "-list", "-separator", "|", "SELECT 'a|b';"}},
      {"annotate", [&] { return status_text(fossil_annotate(w, "./f")); }, {"annotate", "./f"}},
  };
  // One New_Version line lets the commit cases succeed. The other commands are expected to ignore
  // it.
  fake_.prints("New_Version: 1234\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(), "ok");
    EXPECT_EQ(fake_.args(), c.args);
  }
}

TEST_F(FossilCommandsFake, CommitFindsTheNewVersionLine) {
  struct Case {
    const char* name;
    std::string out, err;
    int exit_code;
    std::string id;
  };
  // The id may arrive on either stream, with CRLF line ends, with no blank after the colon, or as
  // the first of two lines. In each case the first line's value is taken.
  const std::vector<Case> cases = {
      {"crlf", "ADDED f\r\nNew_Version: 4f2a\r\n", "", 0, "4f2a"},
      {"on stderr", "checking\n", "New_Version: 9b\n", 0, "9b"},
      {"no line end, no blank", "", "New_Version:ab", 0, "ab"},
      {"first line wins", "New_Version: one\nNew_Version: two\n", "", 0, "one"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.prints(c.out, c.err, c.exit_code);
    auto id = fossil_commit(fake_.work(), "./f", "m", std::nullopt);
    ASSERT_TRUE(id.ok()) << id.error().render();
    EXPECT_EQ(*id, c.id);
  }
}

TEST_F(FossilCommandsFake, CommitWithoutNewVersionOrCleanExitFails) {
  struct Case {
    std::string out, err;
    int exit_code;
    std::string message;
  };
  // A New_Version line with a failing exit is still a failure. On exit 0 without one, both streams
  // are trimmed and joined by a newline, e.g. "  out line\n" and "err line \n" give "out line\nerr
  // line". An indented New_Version line is not recognised.
  const std::vector<Case> cases = {
      {"", "nothing has changed; use --allow-empty to override\n", 1,
       "fossil commit 失败: nothing has changed; use --allow-empty to override"},
      // Fossil names the version before its final COMMIT, which a full disk
      // can still roll back.
      {"New_Version: 77\n", "SQLITE_FULL: database or disk is full\n", 1,
       "fossil commit 失败: SQLITE_FULL: database or disk is full"},
      {"New_Version: 77\n", "", 1, "fossil commit 失败: New_Version: 77"},
      {"  out line\n", "err line \n", 0, "fossil 未返回新版本号:out line\nerr line"},
      {"", "", 0, "fossil 未返回新版本号:"},
      {" New_Version: indented\n", "", 0, "fossil 未返回新版本号:New_Version: indented"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    fake_.prints(c.out, c.err, c.exit_code);
    auto id = fossil_commit(fake_.work(), "./f", "m", std::nullopt);
    ASSERT_FALSE(id.ok());
    EXPECT_EQ(id.error().render(), c.message);
  }
  fake_.prints("", "nothing has changed; use --allow-empty to override\n", 1);
  auto id = fossil_commit(fake_.work(), "./f", "m", std::nullopt);
  ASSERT_FALSE(id.ok());
  // mentions finds the words inside the rendered failure, which is how callers detect an unchanged
  // commit.
  EXPECT_TRUE(id.error().mentions("nothing has changed"));
}

TEST_F(FossilCommandsFake, SqlFailsOnAnyStandardErrorOutputButSqliteNotices) {
  struct Case {
    std::string out, err;
    int exit_code;
    bool ok;
  };
  // SQL succeeds only on exit 0 with standard error empty or holding only SQLITE_NOTICE lines. A
  // lone "\n" already fails, and a notice followed by a real error fails too.
  const std::vector<Case> cases = {
      {"1|a\n2|b\n", "", 0, true},
      {"", "", 0, true},
      {"1|a\n", "Error: in prepare, no such table\n", 0, false},
      {"", "\n", 0, false},
      {"1|a\n", "", 1, false},
      // SQLite's notice of a journal it rolled back is no failure.
      {"1|a\n", "SQLITE_NOTICE(539): recovered 4 pages from /v/vault.fossil-journal\n", 0, true},
      {"1|a\n", "SQLITE_NOTICE(539): recovered 4 pages\nError: disk I/O error\n", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out + "/" + c.err + "/" + std::to_string(c.exit_code));
    fake_.prints(c.out, c.err, c.exit_code);
    auto rows = fossil_sql(fake_.work(), "SELECT 1");
    ASSERT_EQ(rows.ok(), c.ok);
    if (c.ok) {
      // On success the rows come back exactly as standard output printed them.
      EXPECT_EQ(*rows, c.out);
    }
  }
}

TEST(Rfc3339UtcMillis, TruncatesToMilliseconds) {
  struct Case {
    system_clock::time_point t;
    const char* text;
  };
  const sys_days epoch{1970y / 1 / 1};
  // Fractions are cut towards the past: the epoch minus 1500 microseconds is ...59.998500, which
  // gives .998, and the epoch minus 1 nanosecond gives .999.
  const Case cases[] = {
      {utc(sys_days{2026y / 3 / 1}, hours(8) + minutes(15) + seconds(30) + milliseconds(250)),
       "2026-03-01T08:15:30.250Z"},
      {utc(sys_days{2026y / 3 / 1}, hours(8) + minutes(15) + seconds(30) + milliseconds(250)) +
           microseconds(999),
       "2026-03-01T08:15:30.250Z"},
      {system_clock::time_point(epoch), "1970-01-01T00:00:00.000Z"},
      {system_clock::time_point(epoch) - milliseconds(1), "1969-12-31T23:59:59.999Z"},
      // Before 1970 the fraction is cut towards the past, as after it.
      {system_clock::time_point(epoch) - microseconds(1500), "1969-12-31T23:59:59.998Z"},
      {system_clock::time_point(epoch) - nanoseconds(1), "1969-12-31T23:59:59.999Z"},
      {utc(sys_days{1960y / 2 / 29}, hours(23) + minutes(59) + seconds(59) + milliseconds(5)) +
           microseconds(700),
       "1960-02-29T23:59:59.005Z"},
      {utc(sys_days{2000y / 12 / 31}, hours(23) + minutes(59) + seconds(59) + milliseconds(999)) +
           microseconds(999),
       "2000-12-31T23:59:59.999Z"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rfc3339_utc_millis(c.t), c.text);
  }
}

TEST(KeyToNativePath, PrefixesDotSlash) {
  // The "./" prefix is added even to plain keys. For "-rf/--x" it gives "./-rf/--x", which no
  // longer starts with a dash.
  EXPECT_EQ(key_to_native_path("home/u/notes.md"), "./home/u/notes.md");
  EXPECT_EQ(key_to_native_path("-rf/--x"), "./-rf/--x");
  EXPECT_EQ(key_to_native_path("a b/it's.md"), "./a b/it's.md");
}

// The same commands against the installed Fossil, in a vault laid out as the
// program lays it out: the repository in the data folder, the checkout below.
class FossilCommandsReal : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(checkout());
    ASSERT_EQ(status_text(fossil_init_repo(sandbox_.data(), repo().string())), "ok");
    // The checkout is opened through "../vault.fossil", the same relative layout the program uses.
    ASSERT_EQ(status_text(fossil_open_checkout(checkout(), "../vault.fossil")), "ok");
  }
  fs::path repo() const { return sandbox_.data() / "vault.fossil"; }
  fs::path checkout() const { return sandbox_.data() / "checkout"; }

  // Writes the key's bytes, adds the key only the first time (tracked in added_), then commits. It
  // returns an empty string on failure, so callers check for empty.
  std::string commit(const std::string& key, const std::string& bytes,
                     const std::string& message = "m",
                     const std::optional<system_clock::time_point>& date = std::nullopt) {
    write_text(checkout() / key, bytes);
    const std::string file = key_to_native_path(key);
    if (!added_.count(key)) {
      EXPECT_EQ(status_text(fossil_add(checkout(), file)), "ok");
      added_.insert(key);
    }
    auto id = fossil_commit(checkout(), file, message, date);
    EXPECT_TRUE(id.ok()) << id.error().render();
    return id ? *id : std::string();
  }

  std::string sql(const std::string& query) {
    auto rows = fossil_sql(checkout(), query);
    EXPECT_TRUE(rows.ok()) << rows.error().render();
    return rows ? *rows : std::string();
  }

  Sandbox sandbox_;
  std::set<std::string> added_;
};

TEST_F(FossilCommandsReal, CommitReturnsTheFullIdAndRefusesUnchangedContent) {
  const std::string id = commit("notes.md", "hello\n");
  // A full check-in id is 64 lowercase hex digits, not an abbreviation.
  EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{64}"))) << id;

  auto again = fossil_commit(checkout(), key_to_native_path("notes.md"), "m", std::nullopt);
  ASSERT_FALSE(again.ok());
  // rfind with position 0 only matches at the start, so this checks the message prefix.
  EXPECT_EQ(again.error().message().rfind("fossil commit 失败: ", 0), 0u) << again.error().render();
  EXPECT_TRUE(again.error().mentions("nothing has changed")) << again.error().render();
}

TEST_F(FossilCommandsReal, CatReturnsTheExactStoredBytes) {
  // The s suffix keeps the NUL byte inside the string. The content also holds CRLF, bytes that are
  // not valid UTF-8, and no final newline.
  const std::string first = "crlf\r\nnul\0byte \xff\xfe no final newline"s;
  const std::string second = "second\n";
  const std::string id1 = commit("doc.txt", first);
  const std::string id2 = commit("doc.txt", second);
  ASSERT_NE(id1, id2);

  auto old = fossil_cat(checkout(), "./doc.txt", id1);
  ASSERT_TRUE(old.ok()) << old.error().render();
  EXPECT_EQ(*old, first);
  auto current = fossil_cat(checkout(), "./doc.txt", std::nullopt);
  ASSERT_TRUE(current.ok()) << current.error().render();
  EXPECT_EQ(*current, second);
}

TEST_F(FossilCommandsReal, KeysThatLookLikeOptionsOrHoldBlanksWork) {
  const std::string keys[] = {"-dash.md", "-lead/--double.md", "a b/it's -x.md"};
  for (const std::string& key : keys) {
    SCOPED_TRACE(key);
    const std::string content = "content of " + key + "\n";
    const std::string id = commit(key, content);
    ASSERT_FALSE(id.empty());
    auto cat = fossil_cat(checkout(), key_to_native_path(key), id);
    ASSERT_TRUE(cat.ok()) << cat.error().render();
    EXPECT_EQ(*cat, content);
  }
}

TEST_F(FossilCommandsReal, DateOverrideMayBeOlderAndMessageKeepsItsLineBreak) {
  // 1960 is earlier than the "now" commit made just before, so the commit only goes through
  // because fossil_commit passes --allow-older.
  const auto date = utc(sys_days{1960y / 1 / 1}, hours(12) + seconds(30) + milliseconds(250));
  commit("notes.md", "now\n");
  const std::string id = commit("notes.md", "then\n", "line one\nline two", date);
  ASSERT_FALSE(id.empty());
  // The trailing "\n" ends the row. The one inside is the message's own line break, kept intact.
  EXPECT_EQ(sql("SELECT strftime('%Y-%m-%d %H:%M:%S', mtime), comment FROM event"
                " WHERE objid = (SELECT rid FROM blob WHERE uuid = '" +
                id + "')"),
            "1960-01-01 12:00:30|line one\nline two\n");
}

TEST_F(FossilCommandsReal, SqlRowsAndFailures) {
  EXPECT_EQ(sql("SELECT 1, 'a' UNION ALL SELECT 2, 'b c'"), "1|a\n2|b c\n");
  // Fossil exits 0 on each of these and reports on standard error only.
  for (const std::string query : {"SELECT nonsense FROM nothing", "CREATE TABLE tw_probe(x)"}) {
    SCOPED_TRACE(query);
    // Per the comment above, Fossil exits 0 here, so only the standard-error rule in fossil_sql
    // can turn these into failures.
    auto rows = fossil_sql(checkout(), query);
    EXPECT_FALSE(rows.ok());
  }
}

// Fossil's init output holds the admin password: none of it may reach our
// own standard streams, where a caller could show it.
TEST(FossilInitReal, PrintsNothingAnywhere) {
  Sandbox sandbox;
  fs::create_directories(sandbox.data());
  const fs::path captured = sandbox.root() / "std-streams";
  // Descriptors 1 and 2 are pointed at this file while init runs, so anything Fossil or the
  // wrapper prints lands here.
  const platform::UniqueFd sink(
      ::open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  ASSERT_TRUE(sink);
  // Flushing before the redirect keeps earlier buffered output out of the capture. Flushing after
  // init pushes anything it buffered into the sink before the real streams come back.
  std::fflush(stdout);
  std::fflush(stderr);
  // The original descriptors are duplicated so they can be restored after init.
  const platform::UniqueFd saved_out(::dup(1));
  const platform::UniqueFd saved_err(::dup(2));
  ::dup2(sink.get(), 1);
  ::dup2(sink.get(), 2);
  const Status init = fossil_init_repo(sandbox.data(), (sandbox.data() / "vault.fossil").string());
  std::fflush(stdout);
  std::fflush(stderr);
  ::dup2(saved_out.get(), 1);
  ::dup2(saved_err.get(), 2);

  // The assertions run only after the streams are restored, so their messages reach the real
  // output.
  ASSERT_TRUE(init.ok()) << init.error().render();
  EXPECT_TRUE(fs::is_regular_file(sandbox.data() / "vault.fossil"));
  // The captured file must be empty: init may print nothing to either stream.
  EXPECT_EQ(read_text(captured), "");
}

}  // namespace
}  // namespace tw
