// The reading commands on a data folder that is not fully the user's: one
// mounted read-only, one whose cache is damaged, one that is not a folder or
// may not be entered.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <random>

#include "platform/files.h"
#include "support/cli_vault_fixture.h"
#include "support/other_user.h"
#include "support/private_mounts.h"

namespace tw::test {
namespace {

class RestrictedDataFolder : public CliVaultFixture {
 protected:
  fs::path index() const { return sb_.data() / "index.db"; }

  void expect_reading_commands_answer(
      const std::function<std::optional<std::string>(const std::function<std::string()>&)>&
          restricted,
      const std::vector<std::pair<std::string, std::string>>& env = {});
};

// Runs `body` where the data folder may not be written; nothing when this
// system cannot arrange that.
using Restricted = std::function<std::optional<std::string>(const std::function<std::string()>&)>;

// Each reading command, run by way of `restricted`, answers exactly as on a
// writable copy of the same folder: with the cache current, stale, missing
// or damaged, and with nothing said about damage. `env` is set for the
// restricted runs.
void RestrictedDataFolder::expect_reading_commands_answer(
    const Restricted& restricted, const std::vector<std::pair<std::string, std::string>>& env) {
  record("a.md", "one\n");
  record("a.md", "one\ntwo\n");
  record("b.md", "b\n");
  ASSERT_EQ(run({"files"}).exit_code, 0);
  const std::string a = (docs_ / "a.md").string();
  const std::vector<std::vector<std::string>> commands = {
      {"files"},
      {"files", "--all"},
      {"log", a},
      {"log"},
      {"show", a, "--at", "v1"},
      {"diff", a, "--from", "v1", "--to", "head"},
      {"diff", a},
      {"blame", a},
  };
  struct Case {
    const char* name;
    std::function<void()> prepare;
  };
  const Case cases[] = {
      {"current", [] {}},
      {"stale",
       [&] {
         record("a.md", "one\ntwo\nthree\n");
         record("c.md", "c\n");
       }},
      {"missing", [&] { fs::remove(index()); }},
      {"damaged", [&] { write_text(index(), std::string(8192, '\x5a')); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    write_text(docs_ / "a.md", "one\nchanged on disk\n");
    const fs::path twin = sb_.root() / ("twin-" + std::string(c.name));
    fs::copy(sb_.data(), twin, fs::copy_options::recursive);
    std::vector<RunResult> expected;
    for (const auto& command : commands) {
      expected.push_back(run(command, {{"TARNWICK_HOME", twin.string()}}));
      ASSERT_EQ(expected.back().exit_code, 0) << expected.back().err;
    }

    auto failure = restricted([&]() -> std::string {
      if (platform::write_file(sb_.data() / "probe", "x")) return "the data folder is writable";
      std::string wrong;
      for (size_t i = 0; i < commands.size(); ++i) {
        RunResult r = run(commands[i], env);
        if (r.exit_code != 0 || r.out != expected[i].out || !r.err.empty()) {
          wrong += commands[i][0] + ": exit " + std::to_string(r.exit_code) + ", " + r.err + "\n" +
                   r.out + "\nexpected:\n" + expected[i].out + "\n";
        }
      }
      return wrong;
    });
    if (!failure) GTEST_SKIP() << "the data folder cannot be made unwritable here";
    EXPECT_EQ(*failure, "");
  }
}

TEST_F(RestrictedDataFolder, EveryReadingCommandAnswersOnAReadOnlyMount) {
  expect_reading_commands_answer([&](const std::function<std::string()>& body) {
    return in_private_mounts([&]() -> std::string {
      if (!mount_read_only(sb_.data())) return "read-only mount refused";
      return body();
    });
  });
}

// Another user's data folder, open to reading: as the user "nobody" when
// the test runs as root, Fossil's own settings in a folder of its own.
TEST_F(RestrictedDataFolder, EveryReadingCommandAnswersToAUserWhoMayNotWriteTheFolder) {
  const fs::perms open = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                         fs::perms::others_read | fs::perms::others_exec;
  fs::permissions(sb_.root(), open);
  fs::permissions(sb_.data(), open);
  const fs::path fossil_home = sb_.root() / "other-fossil";
  fs::create_directories(fossil_home);
  fs::permissions(fossil_home, fs::perms::all);
  expect_reading_commands_answer(
      [&](const std::function<std::string()>& body) -> std::optional<std::string> {
        auto answer = as_unprivileged_user([&]() -> std::string {
          // A test run by another user than root stays its folder's owner.
          if (::access(sb_.data().c_str(), W_OK) == 0 ||
              ::access(tarnwick_bin().c_str(), X_OK) != 0) {
            return "cannot run";
          }
          return body();
        });
        if (answer && *answer == "cannot run") return std::nullopt;
        return answer;
      },
      {{"FOSSIL_HOME", fossil_home.string()}});
}

// Pages inside the cache overwritten in part, as a failing disk or a stray
// write leaves them: the listing is rebuilt from the repository and shows
// every document as before, without a word, and a document's versions are
// all found.
TEST_F(RestrictedDataFolder, ACacheWithDamagedPagesListsEverything) {
  const fs::path folder = docs_ / "many";
  for (int i = 0; i < 60; ++i) {
    write_text(folder / ("d" + std::to_string(i) + ".md"),
               "document " + std::to_string(i) + "\n" + std::string(400, '0') + "\n");
  }
  ASSERT_EQ(run({"watch", folder.string()}).exit_code, 0);
  const std::string one = (folder / "d7.md").string();
  const RunResult files = run({"files"});
  const RunResult log = run({"log", one});
  ASSERT_EQ(files.exit_code, 0) << files.err;
  ASSERT_NE(files.out.find("d59.md"), std::string::npos);
  const std::string pristine = read_text(index());
  const size_t pages = pristine.size() / 4096;
  ASSERT_GE(pages, 8u);

  for (unsigned seed = 1; seed <= 100; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    std::string damaged = pristine;
    // A third of the pages past the first, each zeroed from a point in it.
    for (size_t n = 0; n < pages / 3; ++n) {
      const size_t page = 1 + random() % (pages - 1);
      const size_t from = 100 + random() % 3900;
      const size_t length = 16 + random() % (4096 - from - 16);
      std::fill_n(damaged.begin() + static_cast<std::ptrdiff_t>(page * 4096 + from), length, '\0');
    }
    for (const char* suffix : {"-wal", "-shm"}) fs::remove(index().string() + suffix);
    write_text(index(), damaged);
    RunResult listed = run({"files"});
    EXPECT_EQ(listed.exit_code, 0);
    EXPECT_EQ(listed.err, "");
    EXPECT_EQ(listed.out, files.out);
    // The document's versions all there; their values may be what a
    // damaged page decodes to, which SQLite cannot tell.
    RunResult logged = run({"log", one});
    EXPECT_EQ(logged.exit_code, 0) << logged.err;
    EXPECT_EQ(logged.out.substr(0, logged.out.find('\n')), log.out.substr(0, log.out.find('\n')));
  }
}

// A folder without a repository keeps the advice to run `init`; a data
// folder that is a file, or that this user may not enter, is named for
// what it is, since `init` could not mend it.
TEST_F(RestrictedDataFolder, ADataFolderThatCannotBeLookedIntoSaysSo) {
  const fs::path empty = sb_.root() / "empty";
  fs::create_directories(empty);
  const fs::path file = sb_.root() / "file";
  write_text(file, "not a folder\n");
  for (const auto& [home, message] : std::vector<std::pair<fs::path, std::string>>{
           {empty, "✘ vault 不存在(" + empty.string() + "),请先 tarnwick init\n"},
           {file, "✘ 数据目录不是文件夹:" + file.string() + "\n"},
       }) {
    RunResult r = run({"files"}, {{"TARNWICK_HOME", home.string()}});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, message);
  }

  // Mode 000: closed to everyone but the super-user, so the command runs as
  // another user when the test runs as root.
  fs::permissions(sb_.root(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(sb_.data(), fs::perms::none);
  auto failure = as_unprivileged_user([&]() -> std::string {
    if (::access(tarnwick_bin().c_str(), X_OK) != 0) return "cannot run";
    std::string wrong;
    for (const char* command : {"files", "status"}) {
      RunResult r = run({command});
      const std::string want =
          "✘ 无法访问数据目录:" + sb_.data().string() + ": Permission denied\n";
      if (r.exit_code != 1 || r.err != want) wrong += command + (": " + r.err);
    }
    return wrong;
  });
  fs::permissions(sb_.data(), fs::perms::owner_all);
  if (!failure || *failure == "cannot run") GTEST_SKIP() << "cannot run as another user here";
  EXPECT_EQ(*failure, "");
}

}  // namespace
}  // namespace tw::test
