// The list commands as a user runs them: register, watch, unwatch, ignore.
#include <gtest/gtest.h>

#include "support/test_support.h"

namespace tw::test {
namespace {

// Each test runs init in a fresh sandbox. root_ is canonical, so expected paths match the resolved
// paths the commands print.
class ListCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RunResult init = run({"init"});
    ASSERT_EQ(init.exit_code, 0) << init.err;
    root_ = fs::canonical(sb_.root());
  }

  RunResult run(const std::vector<std::string>& args, const fs::path& cwd = {}) {
    return run_program(tarnwick_bin(), args, {}, {}, cwd);
  }

  // Expects success with exactly `out` on standard output.
  void expect_out(const std::vector<std::string>& args, const std::string& out,
                  const fs::path& cwd = {}) {
    RunResult r = run(args, cwd);
    EXPECT_EQ(r.exit_code, 0) << args[0] << ": " << r.err;
    EXPECT_EQ(r.out, out) << args[0];
    // The args[0] in the messages above names the subcommand, so args must never be empty.
    EXPECT_EQ(r.err, "");
  }

  Sandbox sb_;
  fs::path root_;
};

// The folder is given through sub/.. and a trailing slash, but the canonical path is printed.
// pic.png is not counted among the plain-text files. A second watch, relative to root_, registers
// only the new c.txt. unwatch then removes all three entries and leaves both lists as empty
// arrays.
TEST_F(ListCommandTest, WatchRecordsBaselinesAndUnwatchDropsTheEntries) {
  const fs::path notes = root_ / "notes";
  write_text(notes / "a.md", "alpha\n");
  write_text(notes / "sub/b.md", "beta\n");
  write_text(notes / "pic.png", "png");

  expect_out({"watch", (root_ / "notes/sub/../").string()},
             "✔ 已守望 " + notes.string() +
                 ":新登记 2 个纯文本文件,基线存证 2 / 无变化 0 / 失败 0\n"
                 "  守护运行中 ≤30 秒内自动开始监听;新文件会自动纳入\n");

  write_text(notes / "c.txt", "gamma\n");
  expect_out({"watch", "notes"},
             "○ 已在守望名单 " + notes.string() + ":补扫新登记 1 / 存证 1 / 无变化 0\n", root_);

  // Typed relative: the absolute form reaches both lists.
  expect_out({"unwatch", "notes"},
             "✔ 已取消守望 notes(移除名单条目 3 个;历史保留,restore 仍可用)\n", root_);
  EXPECT_EQ(read_text(sb_.data() / "watch.json"), "[]");
  EXPECT_EQ(read_text(sb_.data() / "registry.json"), "[]");
  expect_out({"unwatch", "notes/"}, "○ 不在守望名单:notes/\n", root_);
}

// The summary's lines come first and count only the files newly registered;
// then the documents an earlier watch left without a version, on a line of
// their own; then each file that failed; then each name that can never be
// recorded, counted nowhere.
TEST_F(ListCommandTest, WatchPrintsItsSummaryFirstThenWhatItFinishedFailedAndRefused) {
  const fs::path notes = root_ / "notes";
  const fs::path other = root_ / "other";
  // No repository key can hold a backslash: this file stays unrecordable.
  write_text(notes / "a\\b.md", "x\n");
  write_text(notes / "ok.md", "ok\n");
  write_text(other / "c.md", "c\n");
  const std::string bad = (notes / "a\\b.md").string();
  const std::string named = "  ⚠ 无法记录 " + bad + ": 无法映射路径:" + bad + "\n";
  // A Fossil whose next commit fails, as on a full disk.
  const fs::path count = root_ / "commits";
  const fs::path failing = root_ / "fossil-failing";
  // The script fails a commit only when the marker file is absent, and creates the marker as it
  // fails. So at most one commit fails per removal of the marker, and every other call goes to the
  // real fossil.
  write_script(failing, "if [ \"$1\" = commit ] && [ ! -e '" + count.string() +
                            "' ]; then\n  touch '" + count.string() +
                            "'\n  echo 'disk I/O error' >&2; exit 1\nfi\nexec fossil \"$@\"\n");
  // next_commit_fails removes the marker so the first commit of the run fails. Otherwise it
  // creates the marker so no commit fails. TARNWICK_FOSSIL sets which program is run as fossil.
  const auto watch = [&](const fs::path& folder, bool next_commit_fails) {
    if (next_commit_fails) {
      fs::remove(count);
    } else {
      write_text(count, "");
    }
    RunResult r = run_program(tarnwick_bin(), {"watch", folder.string()},
                              {{"TARNWICK_FOSSIL", failing.string()}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.out;
  };
  const auto failed = [](const fs::path& file) {
    return "  ✘ " + file.string() + ": fossil commit 失败: disk I/O error\n";
  };
  const std::string hint = "  守护运行中 ≤30 秒内自动开始监听;新文件会自动纳入\n";

  // ok.md's commit fails, and the unmappable a\b.md is named last but counted nowhere.
  EXPECT_EQ(watch(notes, true), "✔ 已守望 " + notes.string() +
                                    ":新登记 1 个纯文本文件,基线存证 0 / 无变化 0 / 失败 1\n" +
                                    hint + failed(notes / "ok.md") + named);
  // ok.md is registered without a version: the next watch records it, apart
  // from the counters, which hold the new file only (1 = 0 + 0 + 1).
  EXPECT_EQ(watch(other, true), "✔ 已守望 " + other.string() +
                                    ":新登记 1 个纯文本文件,基线存证 0 / 无变化 0 / 失败 1\n" +
                                    hint + "  补录上次未完成的基线:存证 1 / 无变化 0 / 失败 0\n" +
                                    failed(other / "c.md") + named);
  // No file is new now, so the summary counters are all zero, and the retried c.md fails on the
  // leftover line.
  EXPECT_EQ(watch(other, true), "○ 已在守望名单 " + other.string() +
                                    ":补扫新登记 0 / 存证 0 / 无变化 0\n"
                                    "  补录上次未完成的基线:存证 0 / 无变化 0 / 失败 1\n" +
                                    failed(other / "c.md") + named);
  // The marker is present, so the retry of c.md succeeds.
  EXPECT_EQ(watch(other, false), "○ 已在守望名单 " + other.string() +
                                     ":补扫新登记 0 / 存证 0 / 无变化 0\n"
                                     "  补录上次未完成的基线:存证 1 / 无变化 0 / 失败 0\n" +
                                     named);
}

// A folder inside a watched one is refused with nothing on stdout. A missing folder's error ends
// with the system's error text.
TEST_F(ListCommandTest, WatchRefusals) {
  write_text(root_ / "outer/inner/a.md", "x");
  expect_out({"watch", (root_ / "outer").string()},
             "✔ 已守望 " + (root_ / "outer").string() +
                 ":新登记 1 个纯文本文件,基线存证 1 / 无变化 0 / 失败 0\n"
                 "  守护运行中 ≤30 秒内自动开始监听;新文件会自动纳入\n");
  RunResult nested = run({"watch", (root_ / "outer/inner").string()});
  EXPECT_EQ(nested.exit_code, 1);
  EXPECT_EQ(nested.out, "");
  EXPECT_EQ(nested.err, "✘ 与已守望目录嵌套:" + (root_ / "outer").string() + "(无须重复守望)\n");
  RunResult missing = run({"watch", "nowhere"}, root_);
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.err, "✘ 目录不存在:nowhere: No such file or directory\n");
}

// The path is resolved relative to cwd, and "./" is removed. Registering the canonical form again
// only reports that it is already listed.
TEST_F(ListCommandTest, RegisterPrintsTheCanonicalPath) {
  write_text(root_ / "docs/a.md", "x");
  const std::string canon = (root_ / "docs/a.md").string();
  expect_out({"register", "docs/./a.md"}, "✔ 已登记 " + canon + "\n", root_);
  expect_out({"register", canon}, "○ 已在名单 " + canon + "\n");
  RunResult missing = run({"register", "docs/none.md"}, root_);
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.err, "✘ 文件不存在:docs/none.md: No such file or directory\n");
}

TEST_F(ListCommandTest, IgnoreAddRemoveList) {
  const std::string builtins =
      "忽略名单(目录名,任何深度):\n"
      "  node_modules\n  .obsidian\n  .trash\n  .git\n  AppData\n  $RECYCLE.BIN\n";
  expect_out({"ignore", "list"}, builtins);

  // Names are stored lowercase without a trailing separator. A trailing backslash counts as a
  // separator too, so "BUILD\" matches build.
  expect_out({"ignore", "add", "Build/"},
             "✔ 已忽略 build(任何深度不再纳入;已入库的历史不受影响)\n");
  expect_out({"ignore", "add", "BUILD\\"}, "○ 已在忽略名单:build\n");
  // The blanks protect the backslash from the separator step.
  expect_out({"ignore", "add", "Out\\ "},
             "✔ 已忽略 out\\(任何深度不再纳入;已入库的历史不受影响)\n");
  // With every separator stripped, nothing is left of the name, so it is refused.
  RunResult empty = run({"ignore", "add", "/\\/"});
  EXPECT_EQ(empty.exit_code, 1);
  EXPECT_EQ(empty.err, "✘ 忽略名不能为空\n");

  // Removal ignores case and a trailing separator.
  expect_out({"ignore", "remove", "NODE_MODULES/"}, "✔ 已取消忽略 node_modules\n");
  expect_out({"ignore", "remove", "nothing"}, "○ 不在忽略名单:nothing\n");
  expect_out({"ignore", "list"},
             "忽略名单(目录名,任何深度):\n"
             "  .obsidian\n  .trash\n  .git\n  AppData\n  $RECYCLE.BIN\n  Build\n  Out\n");
  // config.toml stores the entry as a TOML string with its backslash escaped, as the last item of
  // the array.
  EXPECT_NE(read_text(sb_.data() / "config.toml").find("    \"Out\\\\\",\n]\n"), std::string::npos);

  // Removing every remaining name, in lowercase, leaves the list empty.
  for (const char* name :
       {".obsidian", ".trash", ".git", "appdata", "$recycle.bin", "build", "out\\"}) {
    ASSERT_EQ(run({"ignore", "remove", name}).exit_code, 0) << name;
  }
  expect_out({"ignore", "list"}, "忽略名单为空(所有目录都会被扫描)\n");
}

// Without config.toml, adding a built-in name still reports it as present. A new name fails with
// the read error and does not create the file.
TEST_F(ListCommandTest, IgnoreWithoutSettingsFile) {
  fs::remove(sb_.data() / "config.toml");
  expect_out({"ignore", "add", "node_modules"}, "○ 已在忽略名单:node_modules\n");
  RunResult r = run({"ignore", "add", "build"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "✘ 读 config.toml 失败: No such file or directory\n");
  EXPECT_FALSE(fs::exists(sb_.data() / "config.toml"));
}

}  // namespace
}  // namespace tw::test
