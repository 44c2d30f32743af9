/*
 * Tests how Fossil is found and run. Locating uses TARNWICK_FOSSIL when it is set and not empty,
 * otherwise "fossil". fossil_command returns both streams and the exit code without judging them.
 * fossil_run returns stdout as text with invalid UTF-8 replaced, while fossil_run_bytes keeps the
 * raw bytes. A non-zero exit becomes an error built from trimmed stderr. Scripted executables,
 * installed through TARNWICK_FOSSIL and counting their runs in a file, check USER defaulting and
 * retries on a locked repository or a torn read.
 */
#include "core/fossil/fossil_runner.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/environment.h"
#include "support/fake_fossil.h"
#include "support/test_support.h"

namespace tw {
namespace {

using tw::test::FakeFossil;
using tw::test::read_text;
using tw::test::Sandbox;
using tw::test::ScopedEnv;
using tw::test::TempDir;
using tw::test::write_script;
using tw::test::write_text;

class FossilRunnerTest : public ::testing::Test {
 protected:
  Sandbox sandbox_;
  FakeFossil fake_;  // after the sandbox, which clears TARNWICK_FOSSIL
};

// The value is taken verbatim, spaces included, without checking that it exists. Empty and unset
// both fall back to plain "fossil".
TEST(FossilLocate, TarnwickFossilIsUsedVerbatimAndEmptyMeansUnset) {
  Sandbox sandbox;
  ScopedEnv env;
  env.set("TARNWICK_FOSSIL", " /no/such dir/fossil ");
  EXPECT_EQ(fossil_locate(), " /no/such dir/fossil ");
  env.set("TARNWICK_FOSSIL", "");
  EXPECT_EQ(fossil_locate(), "fossil");
  env.unset("TARNWICK_FOSSIL");
  EXPECT_EQ(fossil_locate(), "fossil");
}

// Asserts the path is free first, so the test never removes a real file. It cleans up before
// checking the result.
TEST(FossilLocate, FolderNamedFossilBesideTheProgramIsIgnored) {
  Sandbox sandbox;
  auto self = platform::self_exe_path();
  ASSERT_TRUE(self.ok());
  const fs::path beside = self->parent_path() / "fossil";
  ASSERT_FALSE(fs::exists(beside)) << "unexpected " << beside;
  fs::create_directory(beside);
  const std::string found = fossil_locate();
  fs::remove(beside);
  EXPECT_EQ(found, "fossil");
}

// All three entry points give the same start error, ending in the subcommand, with the system
// error kept as a cause below it.
TEST(FossilLocate, MissingProgramGivesTheStartErrorNamingTheSubcommand) {
  Sandbox sandbox;
  TempDir dir;
  ScopedEnv env;
  env.set("TARNWICK_FOSSIL", (dir / "no-such-fossil").string());
  for (const std::string sub : {"sql", "add", "commit"}) {
    SCOPED_TRACE(sub);
    const std::string expected =
        "无法启动 fossil(已安装且在 PATH 中?也可设 TARNWICK_FOSSIL):" + sub;
    auto command = fossil_command(dir.path(), {sub, "x"});
    ASSERT_FALSE(command.ok());
    EXPECT_EQ(command.error().message(), expected);
    EXPECT_GE(command.error().chain().size(), 2u) << "the system error is the cause";

    auto run = fossil_run(dir.path(), {sub, "x"});
    ASSERT_FALSE(run.ok());
    EXPECT_EQ(run.error().message(), expected);
    auto bytes = fossil_run_bytes(dir.path(), {sub, "x"});
    ASSERT_FALSE(bytes.ok());
    EXPECT_EQ(bytes.error().message(), expected);
  }
}

// An empty argument, spaces, quotes, a leading dash, a line feed and non-ASCII all reach the child
// unchanged. The fake records its working folder with a trailing line feed, hence the added "\n".
TEST_F(FossilRunnerTest, PassesArgumentsAndFolderExactly) {
  fake_.prints("");
  const std::vector<std::string> args = {"add", "./a b/it's.md", "", "-x", "two\nlines", "ü"};
  auto out = fossil_run(fake_.work(), args);
  ASSERT_TRUE(out.ok()) << out.error().render();
  EXPECT_EQ(fake_.args(), args);
  EXPECT_EQ(fake_.cwd(), fs::canonical(fake_.work()).string() + "\n");
}

// Exit code 5 is returned, not turned into an error, and CR and the invalid byte stay in the
// output.
TEST_F(FossilRunnerTest, CommandReturnsBothStreamsAndTheExitCodeUnjudged) {
  fake_.prints("out\r\n\xff", " err\n", 5);
  auto out = fossil_command(fake_.work(), {"commit"});
  ASSERT_TRUE(out.ok()) << out.error().render();
  EXPECT_EQ(out->exit_code, 5u);
  EXPECT_EQ(out->out, "out\r\n\xff");
  EXPECT_EQ(out->err, " err\n");
}

// On success stdout keeps its spaces and blank lines, and stderr is discarded.
TEST_F(FossilRunnerTest, SuccessReturnsStandardOutputExactly) {
  fake_.prints("  row 1\nrow 2 \n\n", "a warning that is dropped\n", 0);
  auto text = fossil_run(fake_.work(), {"sql"});
  ASSERT_TRUE(text.ok()) << text.error().render();
  EXPECT_EQ(*text, "  row 1\nrow 2 \n\n");
}

// The lone 0xFF and the truncated 0xC3 each become U+FFFD, encoded EF BF BD, in text. The byte
// variant returns them unchanged.
TEST_F(FossilRunnerTest, InvalidUtf8IsReplacedInTextButKeptInBytes) {
  fake_.prints(
      "a\xff"
      "b\xc3\n");
  auto text = fossil_run(fake_.work(), {"annotate"});
  ASSERT_TRUE(text.ok()) << text.error().render();
  EXPECT_EQ(*text,
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD\n");
  auto bytes = fossil_run_bytes(fake_.work(), {"cat"});
  ASSERT_TRUE(bytes.ok()) << bytes.error().render();
  EXPECT_EQ(*bytes,
            "a\xff"
            "b\xc3\n");
}

// The message is "fossil <subcommand>" plus the fixed prefix plus stderr. It is trimmed of spaces,
// CR, line feeds and U+3000 at both ends, keeps inner line feeds, and replaces invalid bytes.
// Stdout is ignored, and empty stderr leaves the prefix alone.
TEST_F(FossilRunnerTest, NonZeroExitIsAnErrorWithTrimmedStandardError) {
  struct Case {
    std::string out, err;
    int exit_code;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"ignored output\n", "  not a file: x\n\n", 1, "fossil rm 失败: not a file: x"},
      {"", "", 1, "fossil rm 失败: "},
      {"", "bad \xff byte\r\n", 2, "fossil rm 失败: bad \xEF\xBF\xBD byte"},
      {"", "\u3000two\nlines\u3000", 255, "fossil rm 失败: two\nlines"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    fake_.prints(c.out, c.err, c.exit_code);
    auto text = fossil_run(fake_.work(), {"rm", "./x"});
    ASSERT_FALSE(text.ok());
    EXPECT_EQ(text.error().render(), c.message);
    auto bytes = fossil_run_bytes(fake_.work(), {"rm", "./x"});
    ASSERT_FALSE(bytes.ok());
    EXPECT_EQ(bytes.error().render(), c.message);
  }
}

// Fossil refuses to run without a user; USER is supplied only when neither
// USER nor LOGNAME tells it one.
TEST_F(FossilRunnerTest, UserIsSetForTheChildOnlyWhenUserAndLognameAreUnset) {
  // The expected fallback is the platform's login name, or a fixed name when none is known.
  const std::string login = platform::login_name().value_or("tarnwick");
  struct Case {
    std::optional<std::string> user, logname;
    std::string child_user;
  };
  // A set USER passes through unchanged. With only LOGNAME set, USER stays unset in the child.
  // With neither set, the child gets the login name.
  const std::vector<Case> cases = {
      {"alice", "bob", "alice"},
      {"alice", std::nullopt, "alice"},
      {std::nullopt, "bob", "<unset>"},
      {std::nullopt, std::nullopt, login},
  };
  fake_.prints("");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.child_user);
    ScopedEnv env;
    c.user ? env.set("USER", *c.user) : env.unset("USER");
    c.logname ? env.set("LOGNAME", *c.logname) : env.unset("LOGNAME");
    ASSERT_TRUE(fossil_run(fake_.work(), {"add", "./x"}).ok());
    EXPECT_EQ(fake_.user(), c.child_user);
    // Only the child's environment is changed.
    EXPECT_EQ(platform::env_var("USER"), c.user);
  }
}

// Each run that finds the repository locked has already waited inside
// Fossil; the command is started again for as long as a live holder may
// keep the repository (a large commit, a long read), well past the few
// seconds after which a write used to fail.
TEST(FossilRunnerLocked, ARepositoryLockedForManyRunsIsWaitedFor) {
  Sandbox sandbox;
  TempDir dir;
  const fs::path count = dir / "count";
  // The script keeps a run count in a file. Runs 1 to 20 print a busy-database error and exit 1,
  // and run 21 succeeds. The final count of 21 shows the runner started it again after each of the
  // 20 failures.
  write_script(dir / "fossil", "n=$(cat '" + count.string() +
                                   "' 2>/dev/null || echo 0); n=$((n+1))\n"
                                   "echo $n > '" +
                                   count.string() +
                                   "'\n"
                                   "if [ $n -le 20 ]; then\n"
                                   "  echo 'SQLITE_BUSY(5): database is locked in \"BEGIN\"' >&2\n"
                                   "  echo 'not a valid repository: /v/vault.fossil' >&2; exit 1\n"
                                   "fi\n"
                                   "echo 'New_Version: 1234'\n");
  ScopedEnv env;
  env.set("TARNWICK_FOSSIL", (dir / "fossil").string());
  auto out = fossil_run(dir.path(), {"commit", "-m", "m", "./a.md"});
  ASSERT_TRUE(out.ok()) << out.error().render();
  EXPECT_EQ(*out, "New_Version: 1234\n");
  EXPECT_EQ(read_text(count), "21\n");
}

// A Fossil that fails its first `failures` runs with `err`, then prints
// "done"; `count` holds the number of runs.
void failing_fossil(const TempDir& dir, int failures, const std::string& err) {
  const fs::path count = dir / "count";
  // The error text sits inside single quotes in the script, so err must not itself contain a
  // single quote.
  write_script(dir / "fossil", "n=$(cat '" + count.string() +
                                   "' 2>/dev/null || echo 0); n=$((n+1))\n"
                                   "echo $n > '" +
                                   count.string() + "'\nif [ $n -le " + std::to_string(failures) +
                                   " ]; then printf '%s\\n' '" + err +
                                   "' >&2; exit 1; fi\necho done\n");
}

// A read that met a commit midway is whole when read again; a damaged
// repository answers the same every time and is reported after a few runs;
// a command that writes is never run again for it.
TEST(FossilRunnerTorn, AReadThatMetACommitRunsAgainAFewTimesOnly) {
  Sandbox sandbox;
  const std::string id(64, 'c');
  const std::string torn = "could not parse manifest for check-in: " + id;
  struct Case {
    std::vector<std::string> args;
    int failures;
    std::string result;  // the output, or the error rendered
    std::string runs;
  };
  // Reads that fail twice or once succeed on the third or second run. A read that keeps failing
  // stops after 8 runs and reports the error. A commit runs exactly once.
  const std::vector<Case> cases = {
      {{"cat", "./a.md", "-r", id}, 2, "done\n", "3\n"},
      {{"annotate", "./a.md"}, 1, "done\n", "2\n"},
      {{"cat", "./a.md", "-r", id}, 1000, "fossil cat 失败: " + torn, "8\n"},
      {{"commit", "-m", "m", "./a.md"}, 1000, "fossil commit 失败: " + torn, "1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front() + " " + std::to_string(c.failures));
    TempDir dir;
    failing_fossil(dir, c.failures, torn);
    ScopedEnv env;
    env.set("TARNWICK_FOSSIL", (dir / "fossil").string());
    auto out = fossil_run(dir.path(), c.args);
    // Folds the output or the rendered error into one string, so each case states a single
    // expected result.
    EXPECT_EQ(out ? *out : out.error().render(), c.result);
    EXPECT_EQ(read_text(dir / "count"), c.runs);
  }
}

}  // namespace
}  // namespace tw
