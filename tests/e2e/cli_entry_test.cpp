// The program's entry as a user meets it: streams, exit codes, first run.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/lists/config_template.h"
#include "support/test_support.h"

namespace tw::test {
namespace {

// With no arguments the call counts as a usage error: the help goes to stderr, stdout stays empty,
// the exit code is 2, and there is no ✘ failure line.
TEST(CliEntry, BareCallShowsHelpOnStderrWithExitCode2) {
  Sandbox sb;
  RunResult r = run_program(tarnwick_bin(), {});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_TRUE(r.out.empty());
  EXPECT_NE(r.err.find("Markdown 文档历史回溯工具"), std::string::npos);
  EXPECT_EQ(r.err.find("✘"), std::string::npos);
}

TEST(CliEntry, UsageErrorsExitWith2AndNoFailureLine) {
  Sandbox sb;
  // A negative count for log and an unknown command are both usage errors. They differ from a
  // command failure (exit 1 with a ✘ line) by exit code 2 and by the missing mark.
  for (const auto& args : std::vector<std::vector<std::string>>{{"log", "-n", "-1"}, {"bogus"}}) {
    RunResult r = run_program(tarnwick_bin(), args);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err.find("✘"), std::string::npos);
  }
  // Help asked for with --help is no error: the exit code is 0 and the help goes to stdout, unlike
  // the bare call.
  RunResult help = run_program(tarnwick_bin(), {"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_FALSE(help.out.empty());
}

TEST(CliEntry, CommandBeforeInitNamesTheMissingVault) {
  Sandbox sb;
  RunResult r = run_program(tarnwick_bin(), {"record", "a.md"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(r.out.empty());
  // The message names sb.data() exactly, so this also checks which data folder the program
  // resolved from the sandbox.
  EXPECT_EQ(r.err, "✘ vault 不存在(" + sb.data().string() + "),请先 tarnwick init\n");
}

TEST(CliEntry, NoHomeFolderEndsWith101) {
  Sandbox sb;
  // The last list names variables left out of the child's environment. With all three home sources
  // gone, even --help cannot run, and the process ends with 101 rather than 0.
  RunResult r =
      run_program(tarnwick_bin(), {"--help"}, {}, {"HOME", "USERPROFILE", "TARNWICK_HOME"});
  EXPECT_EQ(r.exit_code, 101);
  EXPECT_NE(r.err.find("无法定位用户目录(USERPROFILE/HOME)"), std::string::npos);
}

TEST(CliEntry, MigrateReportsOnStdout) {
  Sandbox sb;
  // No init runs first, yet migrate still exits 0 and prints its single report line on stdout.
  RunResult r = run_program(tarnwick_bin(), {"migrate"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "○ 迁移体检完成(幂等,重复执行无副作用)\n");
}

TEST(CliEntry, InitCreatesThePrivateDataFolderWithoutAUserVariable) {
  Sandbox sb;
  // The folder is two levels below the root and does not exist yet, so init has to create it with
  // its parent.
  const fs::path data = sb.root() / "new" / "t";
  // USER and LOGNAME are left out of the environment, and init must still succeed.
  RunResult r = run_program(tarnwick_bin(), {"init"}, {{"TARNWICK_HOME", data.string()}},
                            {"USER", "LOGNAME"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "✔ vault 已创建:" + (data / "vault.fossil").string() +
                       "\n  影子工作区:" + (data / "checkout").string() + "\n");
  // Fossil's own output holds the admin password; none of it may show.
  EXPECT_EQ(r.err, "");
  // Only the permission bits are compared: the data folder must be open to its owner alone (0700).
  struct stat st;
  ASSERT_EQ(::stat(data.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(fs::exists(data / "checkout" / ".fslckout"));
  EXPECT_EQ(read_text(data / "config.toml"), std::string(CONFIG_TEMPLATE));
  // A fresh init writes the migration marker and empty lists: [] for registry and watch list, {}
  // for the hash cache.
  EXPECT_EQ(read_text(data / ".migrated"), "023\n");
  EXPECT_EQ(read_text(data / "registry.json"), "[]\n");
  EXPECT_EQ(read_text(data / "watch.json"), "[]\n");
  EXPECT_EQ(read_text(data / "hashcache.json"), "{}\n");

  // A second init refuses and changes nothing.
  write_text(data / "watch.json", "[\"/x\"]");
  RunResult again = run_program(tarnwick_bin(), {"init"}, {{"TARNWICK_HOME", data.string()}});
  EXPECT_EQ(again.exit_code, 1);
  EXPECT_EQ(again.out, "");
  EXPECT_EQ(again.err, "✘ 已初始化(" + data.string() + "),如需重建请先删除该目录\n");
  // watch.json was changed just before the second init; finding that text unchanged shows the
  // refused init rewrote nothing.
  EXPECT_EQ(read_text(data / "watch.json"), "[\"/x\"]");
}

TEST(CliEntry, InitWithRelativeDataFolderKeepsTheRepositoryInside) {
  Sandbox sb;
  // The fifth argument is the working directory. A relative TARNWICK_HOME must be resolved against
  // it exactly once: the vault lands in root/rel, and rel/rel never appears.
  RunResult r = run_program(tarnwick_bin(), {"init"}, {{"TARNWICK_HOME", "rel"}}, {}, sb.root());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(fs::exists(sb.root() / "rel" / "vault.fossil"));
  EXPECT_FALSE(fs::exists(sb.root() / "rel" / "rel"));
}

TEST(CliEntry, InitAfterTheRepositoryWasDeletedRebuildsEverything) {
  Sandbox sb;
  ASSERT_EQ(run_program(tarnwick_bin(), {"init"}).exit_code, 0);
  fs::remove(sb.data() / "vault.fossil");
  write_text(sb.data() / "config.toml", "[record]\nmin_interval_sec = 0\n");
  // Only vault.fossil is gone and the folder remains, yet init is not refused as in the repeated
  // case. It rebuilds, and even the edited config.toml goes back to the template.
  RunResult r = run_program(tarnwick_bin(), {"init"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(read_text(sb.data() / "config.toml"), std::string(CONFIG_TEMPLATE));
}

TEST(CliEntry, MigrationNoticePrecedesHelpAndComesOnce) {
  Sandbox sb;
  // .ombrel in the home folder plays the former data folder; init there creates a vault for the
  // move to carry over.
  const fs::path former = sb.home() / ".ombrel";
  ASSERT_EQ(run_program(tarnwick_bin(), {"init"}, {{"TARNWICK_HOME", former.string()}}).exit_code,
            0);
  const std::string notice = "✔ 品牌迁移完成:~/.ombrel → ~/.tarnwick(历史完整保留)\n";
  // With TARNWICK_HOME removed, the program falls back to the home folder, finds the former folder
  // and moves it before the help. The notice goes to stderr and the help to stdout.
  RunResult help = run_program(tarnwick_bin(), {"--help"}, {}, {"TARNWICK_HOME"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_EQ(help.err, notice);
  EXPECT_FALSE(help.out.empty());
  EXPECT_TRUE(fs::exists(sb.home() / ".tarnwick" / "vault.fossil"));

  // Done once: a later bare call shows only the help.
  RunResult bare = run_program(tarnwick_bin(), {}, {}, {"TARNWICK_HOME"});
  EXPECT_EQ(bare.exit_code, 2);
  // Only the absence of ✔ is checked: after the first move there is no second notice.
  EXPECT_EQ(bare.err.find("✔"), std::string::npos);
}

}  // namespace
}  // namespace tw::test
