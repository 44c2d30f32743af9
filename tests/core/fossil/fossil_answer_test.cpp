// What Fossil's answers mean: the busy ones from the texts SQLite and a torn
// read give, the others from what the installed Fossil prints.
#include "core/fossil/fossil_answer.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/fossil/fossil_commands.h"
#include "core/fossil/fossil_runner.h"
#include "support/test_support.h"

namespace tw {
namespace {

using tw::test::Sandbox;
using tw::test::write_text;

// fossil_answer is given empty standard output here, so only the arguments, the exit code and
// standard error decide each answer.
TEST(FossilAnswer, OnlyLocksAndReadsThatMetACommitAreBusy) {
  using enum FossilAnswer;
  struct Case {
    std::vector<std::string> args;
    unsigned exit_code;
    std::string err;
    FossilAnswer busy;
  };
  // Sixty-four characters, the length of a full check-in id.
  const std::string id(64, 'a');
  // A lock message means locked for any command and even on exit code 0. The manifest and artifact
  // messages mean torn only for the failing reads (cat, annotate). With no arguments at all a lock
  // is still locked, while the manifest text is other, so torn depends on the command name.
  const std::vector<Case> cases = {
      // Another process holds the repository, whatever the command.
      {{"cat", "./a.md", "-r", id},
       1,
       "Database error: SQL error (5,5: database is locked) while running [SELECT content FROM "
       "blob WHERE rid=:rid AND size>=0]\n",
       locked},
      {{"commit", "-m", "m", "./a.md"},
       1,
       "Database error: database is locked: {COMMIT}\n",
       locked},
      {{"annotate", "./a.md"}, 1, "SQLITE_BUSY(5): database is locked in \"BEGIN\"\n", locked},
      {{"add", "./a.md"}, 1, "database table is locked\n", locked},
      // "sql" reports a failed query with exit code 0.
      {{"sql", "SELECT 1"}, 0, "Error: database is locked\n", locked},
      // A read in many steps that met a commit midway.
      {{"cat", "./a.md", "-r", id}, 1, "could not parse manifest for check-in: " + id + "\n", torn},
      {{"annotate", "./a.md"}, 1, "cannot parse manifest for check-in: " + id + "\n", torn},
      {{"cat", "./a.md", "-r", id},
       1,
       "missing artifact " + id + " for file a.md in check-in " + id + "\n",
       torn},
      // The same words from a command that writes, or from a run that
      // succeeded, are its own answer.
      {{"commit", "-m", "m", "./a.md"},
       1,
       "could not parse manifest for current checkout\n",
       other},
      {{"sql", "SELECT 1"}, 1, "could not parse manifest for check-in: " + id + "\n", other},
      {{"cat", "./a.md"}, 0, "could not parse manifest for check-in: x\n", other},
      {{"commit", "-m", "m", "./a.md"}, 0, "New_Version: 1\ndatabase is locked\n", other},
      // Real failures.
      {{"cat", "./a.md", "-r", id}, 1, "no such check-in: " + id + "\n", other},
      {{"cat", "./a.md", "-r", id},
       1,
       "file ./a.md does not exist in check-in " + id + "\n",
       other},
      {{"annotate", "./a.md"}, 1, "not part of current checkout: a.md\n", other},
      {{"cat", "./a.md"}, 1, "SQLITE_CORRUPT: database disk image is malformed\n", other},
      {{"cat", "./a.md"}, 1, "not a valid repository: /v/vault.fossil\n", other},
      {{"cat", "./a.md"}, 1, "unable to open database file\n", other},
      {{"sql", "SELECT x"}, 0, "Error: no such column: x\n", other},
      {{"cat", "./a.md"}, 1, "", other},
      {{}, 1, "database is locked", locked},
      {{}, 1, "could not parse manifest for check-in: x", other},
  };
  for (const Case& c : cases) {
    // The trace names the command, the exit code and the error, so a failing case can be told
    // apart from its neighbours.
    SCOPED_TRACE((c.args.empty() ? "(none)" : c.args.front()) + " " + std::to_string(c.exit_code) +
                 " " + c.err);
    EXPECT_EQ(fossil_answer(c.args, c.exit_code, "", c.err), c.busy);
  }
}

TEST(FossilAnswer, AFailedRunsReasonIsItsStandardErrorOrElseItsOutput) {
  using enum FossilAnswer;
  // These tests depend on exit code and streams, so a single commit argument vector serves every
  // case.
  const std::vector<std::string> commit = {"commit", "-m", "m", "./a.md"};
  struct Case {
    unsigned exit_code;
    std::string out;
    std::string err;
    FossilAnswer answer;
  };
  // In the second case standard error is only " \n", which counts as blank, so the words on
  // standard output decide.
  const std::vector<Case> cases = {
      {1, "", "nothing has changed; use --allow-empty to override\n", nothing_changed},
      {1, "nothing has changed; use --allow-empty to override\n", " \n", nothing_changed},
      // Standard output only speaks when standard error is blank: there it
      // may echo a name that holds the words.
      {1, "./nothing has changed.md holds CR/LF line endings\n", "Abandoning commit\n", other},
      // A run that succeeded answered nothing of the kind.
      {0, "New_Version: 1\n", "nothing has changed\n", other},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out + "/" + c.err);
    EXPECT_EQ(fossil_answer(commit, c.exit_code, c.out, c.err), c.answer);
  }
}

// Each answer as the installed Fossil gives it, in a checkout laid out as the
// program lays it out.
class FossilAnswerReal : public ::testing::Test {
 protected:
  // Every case starts from a repository in the data folder and a checkout beneath it, opened
  // through a relative path, with a.md and b.md already committed once.
  void SetUp() override {
    fs::create_directories(checkout());
    ASSERT_TRUE(fossil_init_repo(sandbox_.data(), (sandbox_.data() / "vault.fossil").string()));
    ASSERT_TRUE(fossil_open_checkout(checkout(), "../vault.fossil"));
    write_text(checkout() / "a.md", "a\n");
    write_text(checkout() / "b.md", "b\n");
    ASSERT_TRUE(fossil_add(checkout(), "./a.md"));
    ASSERT_TRUE(fossil_add(checkout(), "./b.md"));
    auto first = fossil_commit(checkout(), ".", "m", std::nullopt);
    // render() appears only on failure, which shows Fossil's message.
    ASSERT_TRUE(first) << first.error().render();
  }
  fs::path checkout() const { return sandbox_.data() / "checkout"; }

  // What Fossil answered to `args` in the checkout.
  FossilAnswer answer(const std::vector<std::string>& args) {
    auto run = fossil_command(checkout(), args);
    EXPECT_TRUE(run) << run.error().render();
    // When the run itself could not start, the EXPECT above has already failed. Returning other
    // lets the loop go on.
    if (!run) return FossilAnswer::other;
    return fossil_answer(args, run->exit_code, run->out, run->err);
  }

  Sandbox sandbox_;
};

TEST_F(FossilAnswerReal, EachAnswerAsFossilPrintsIt) {
  using enum FossilAnswer;
  // The argument vector has no file, so Fossil commits the whole checkout, and --no-warnings
  // matches what fossil_commit passes.
  const std::vector<std::string> commit = {"commit", "--no-warnings", "-m", "m"};
  // args is taken by value, so each case gets its own copy and commit itself never grows.
  const auto plus = [](std::vector<std::string> args, const std::string& more) {
    args.push_back(more);
    return args;
  };
  struct Case {
    const char* name;
    std::function<void()> before;
    std::vector<std::string> args;
    FossilAnswer answer;
  };
  // Cases run in order and share one checkout. The new.md written in the third case is added in
  // the fourth, where committing a.md then finds nothing selected changed.
  const std::vector<Case> cases = {
      {"a named file unchanged", [] {}, plus(commit, "./a.md"), nothing_changed},
      {"the whole checkout unchanged", [] {}, commit, nothing_changed},
      {"a file never added", [&] { write_text(checkout() / "new.md", "n\n"); },
       plus(commit, "./new.md"), unknown_file},
      {"a named file unchanged while another waits to be added",
       [&] { ASSERT_TRUE(fossil_add(checkout(), "./new.md")); }, plus(commit, "./a.md"),
       nothing_selected_changed},
      {"a file whose removal was committed",
       [&] {
         ASSERT_TRUE(fossil_rm(checkout(), "./b.md"));
         // Committing the removal makes b.md unknown to the checkout, so the next commit naming it
         // answers unknown_file.
         auto removed = fossil_commit(checkout(), "./b.md", "m", std::nullopt);
         ASSERT_TRUE(removed) << removed.error().render();
       },
       plus(commit, "./b.md"), unknown_file},
      {"a changed file", [&] { write_text(checkout() / "a.md", "changed\n"); },
       plus(commit, "./a.md"), other},
      {"a read of a file it does not hold", [] {}, {"cat", "./none.md"}, other},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // before runs just ahead of the command, so its changes are what Fossil sees.
    c.before();
    EXPECT_EQ(answer(c.args), c.answer);
  }
}

// nothing_changed maps to ErrorKind::nothing_changed and unknown_file to not_found.
// is_nothing_changed holds for both the unchanged and the nothing-selected kinds but not for
// not_found.
TEST_F(FossilAnswerReal, ACommitsErrorCarriesTheAnswerAsItsKind) {
  auto unchanged = fossil_commit(checkout(), "./a.md", "m", std::nullopt);
  ASSERT_FALSE(unchanged);
  EXPECT_EQ(unchanged.error().kind(), ErrorKind::nothing_changed);
  EXPECT_TRUE(is_nothing_changed(unchanged.error()));

  write_text(checkout() / "new.md", "n\n");
  auto unknown = fossil_commit(checkout(), "./new.md", "m", std::nullopt);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().kind(), ErrorKind::not_found);
  EXPECT_FALSE(is_nothing_changed(unknown.error()));

  // Once new.md is added, a commit of the unchanged a.md meets a pending change it did not select.
  ASSERT_TRUE(fossil_add(checkout(), "./new.md"));
  auto selected = fossil_commit(checkout(), "./a.md", "m", std::nullopt);
  ASSERT_FALSE(selected);
  EXPECT_EQ(selected.error().kind(), ErrorKind::nothing_selected_changed);
  EXPECT_TRUE(is_nothing_changed(selected.error()));
}

}  // namespace
}  // namespace tw
