// Which of Fossil's answers only say the repository was busy.
#include "core/fossil/fossil_busy.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

TEST(FossilBusy, OnlyLocksAndReadsThatMetACommitAreBusy) {
  using enum FossilBusy;
  struct Case {
    std::vector<std::string> args;
    unsigned exit_code;
    std::string err;
    FossilBusy busy;
  };
  const std::string id(64, 'a');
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
      {{"commit", "-m", "m", "./a.md"}, 1, "could not parse manifest for current checkout\n", no},
      {{"sql", "SELECT 1"}, 1, "could not parse manifest for check-in: " + id + "\n", no},
      {{"cat", "./a.md"}, 0, "could not parse manifest for check-in: x\n", no},
      {{"commit", "-m", "m", "./a.md"}, 0, "New_Version: 1\ndatabase is locked\n", no},
      // Real failures.
      {{"cat", "./a.md", "-r", id}, 1, "no such check-in: " + id + "\n", no},
      {{"cat", "./a.md", "-r", id}, 1, "file ./a.md does not exist in check-in " + id + "\n", no},
      {{"annotate", "./a.md"}, 1, "not part of current checkout: a.md\n", no},
      {{"cat", "./a.md"}, 1, "SQLITE_CORRUPT: database disk image is malformed\n", no},
      {{"cat", "./a.md"}, 1, "not a valid repository: /v/vault.fossil\n", no},
      {{"cat", "./a.md"}, 1, "unable to open database file\n", no},
      {{"sql", "SELECT x"}, 0, "Error: no such column: x\n", no},
      {{"cat", "./a.md"}, 1, "", no},
      {{}, 1, "database is locked", locked},
      {{}, 1, "could not parse manifest for check-in: x", no},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((c.args.empty() ? "(none)" : c.args.front()) + " " + std::to_string(c.exit_code) +
                 " " + c.err);
    EXPECT_EQ(fossil_busy(c.args, c.exit_code, c.err), c.busy);
  }
}

}  // namespace
}  // namespace tw
