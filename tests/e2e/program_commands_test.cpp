// The program commands as a user meets them: autostart, `ui` with a stand-in
// desktop program placed beside a copy of tarnwick or on PATH, and the
// migration of a former data folder on the first run.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/autostart_entry.h"
#include "support/eventually.h"
#include "support/test_support.h"

namespace tw::test {
namespace {

using namespace std::chrono_literals;

// Waits for a file that a detached child writes; the limit only keeps a
// broken build from hanging, it judges no speed.
bool appears(const fs::path& file) {
  // The check uses eventually's default time limit.
  return eventually([&] { return fs::exists(file); });
}

// A stand-in desktop program that writes its arguments, one a line, to
// `out`, renamed into place so that a reader never sees half of it.
void write_gui_stub(const fs::path& path, const fs::path& out) {
  // An empty argument list yields an empty file. The rename means the file appears only once
  // complete.
  write_script(path, "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + out.string() +
                         ".tmp'\n/bin/mv '" + out.string() + ".tmp' '" + out.string() + "'\n");
}

// Each test gets a copy of the program in bin_, plus `empty_`, a folder with no programs. empty_
// serves as a PATH that finds nothing, and as a neutral working folder.
class ProgramCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::canonical(sb_.root());
    bin_ = root_ / "bin";
    fs::create_directories(bin_);
    // A copy of the program finds its desktop program beside itself.
    fs::copy_file(tarnwick_bin(), bin_ / "tarnwick");
    // The copied file is given owner read, write and run rights so that it can be started.
    fs::permissions(bin_ / "tarnwick", fs::perms::owner_all);
    empty_ = root_ / "empty";
    fs::create_directories(empty_);
  }

  // Runs the copy with PATH as given.
  RunResult run_copy(const std::vector<std::string>& args, const std::string& path,
                     const fs::path& cwd = {}) {
    // Only PATH is replaced for the child. An empty cwd leaves the default working folder.
    return run_program(bin_ / "tarnwick", args, {{"PATH", path}}, {}, cwd);
  }

  // The autostart line names the canonical path of the original binary, not of the copy.
  std::string own_path() const { return fs::canonical(tarnwick_bin()).string(); }

  Sandbox sb_;
  fs::path root_;
  fs::path bin_;
  fs::path empty_;
};

TEST_F(ProgramCommandTest, AutostartOnStatusOff) {
  const std::string line = "\"" + own_path() + "\" start --boot";
  // Without these two variables the entry has its default name and the command line has no
  // data-folder prefix.
  const std::vector<std::string> unset = {"TARNWICK_AUTOSTART_VALUE", "TARNWICK_HOME"};
  const auto run = [&](const std::string& action) {
    return run_program(tarnwick_bin(), {"autostart", action}, {}, unset);
  };
  RunResult r = run("status");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "开机自启:未开启\n");

  // Turning autostart on twice gives the same message both times; the loop at 441 shows the same
  // for off.
  for (int i = 0; i < 2; ++i) {
    r = run("on");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "✔ 开机自启已开启(" + line + ")\n");
  }
  // The entry is expected under the sandbox's xdg-config folder. The last check confirms that
  // nothing is made under the home's .config.
  const fs::path entry = root_ / "xdg-config" / "autostart" / "tarnwick.desktop";
  EXPECT_NE(read_text(entry).find("\nExec=" + line + "\n"), std::string::npos);
  r = run("status");
  EXPECT_EQ(r.out, "开机自启:已开启(" + line + ")\n");

  for (int i = 0; i < 2; ++i) {
    r = run("off");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "○ 开机自启已关闭\n");
  }
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_EQ(run("status").out, "开机自启:未开启\n");
  EXPECT_FALSE(fs::exists(sb_.home() / ".config"));
}

// The data folder named by TARNWICK_HOME (relative here) is the one whose
// daemon the entry starts at login, where that variable is not set; status
// reads on only while the entry names the data folder in use now.
TEST_F(ProgramCommandTest, AutostartStartsTheDaemonOfTheDataFolderInUse) {
  const fs::path vault = root_ / "my vault";
  // TARNWICK_HOME is relative here and resolves against root_, the working folder of these runs.
  // The folder name contains a space to test quoting.
  const std::vector<std::pair<std::string, std::string>> here = {{"TARNWICK_HOME", "my vault"}};
  const std::vector<std::string> unset = {"TARNWICK_AUTOSTART_VALUE"};
  ASSERT_EQ(run_program(tarnwick_bin(), {"init"}, here, unset, root_).exit_code, 0);
  const std::string line =
      "env TARNWICK_HOME=\"" + vault.string() + "\" \"" + own_path() + "\" start --boot";

  RunResult r = run_program(tarnwick_bin(), {"autostart", "on"}, here, unset, root_);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "✔ 开机自启已开启(" + line + ")\n");
  const fs::path entry = root_ / "xdg-config" / "autostart" / "tarnwick.desktop";
  // The entry file quotes the whole NAME=VALUE word, while the printed line quotes only the value.
  EXPECT_NE(read_text(entry).find("\nExec=env \"TARNWICK_HOME=" + vault.string() + "\" \"" +
                                  own_path() + "\" start --boot\n"),
            std::string::npos)
      << read_text(entry);
  r = run_program(tarnwick_bin(), {"autostart", "status"}, here, unset, root_);
  EXPECT_EQ(r.out, "开机自启:已开启(" + line + ")\n");
  // Status reads off both when TARNWICK_HOME is unset and when it names another folder.
  r = run_program(tarnwick_bin(), {"autostart", "status"}, {}, {"TARNWICK_HOME"});
  EXPECT_EQ(r.out, "开机自启:未开启\n");
  r = run_program(tarnwick_bin(), {"autostart", "status"}, {{"TARNWICK_HOME", "/elsewhere"}});
  EXPECT_EQ(r.out, "开机自启:未开启\n");

  // The login session runs the entry's command without TARNWICK_HOME.
  auto read = platform::read_autostart_entry_file(entry);
  // Both the read and the presence of an entry must succeed.
  ASSERT_TRUE(read && *read);
  std::vector<std::string> args;
  for (const auto& [name, value] : (*read)->env) args.push_back(name + "=" + value);
  args.insert(args.end(), (*read)->command.begin(), (*read)->command.end());
  // The entry is replayed as `env NAME=VALUE... command`, from a neutral folder with TARNWICK_HOME
  // unset, as a login session would run it.
  RunResult boot = run_program("/usr/bin/env", args, {}, {"TARNWICK_HOME"}, empty_);
  EXPECT_EQ(boot.exit_code, 0) << boot.err;
  EXPECT_TRUE(appears(vault / "daemon.pid")) << "no daemon serves " << vault;
  // The daemon uses the named folder, not a default data folder in the home.
  EXPECT_FALSE(fs::exists(sb_.home() / ".tarnwick"));
  RunResult stop = run_program(tarnwick_bin(), {"stop"}, here, {}, root_);
  EXPECT_EQ(stop.exit_code, 0) << stop.err;
}

TEST_F(ProgramCommandTest, AutostartRefusesANameThatIsNoFileName) {
  RunResult r =
      run_program(tarnwick_bin(), {"autostart", "on"}, {{"TARNWICK_AUTOSTART_VALUE", "../x"}});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  // The value contains a path separator, so it cannot serve as the entry's file name.
  EXPECT_EQ(r.err, "✘ 自启动项名称不能用作文件名:\"../x\"(TARNWICK_AUTOSTART_VALUE)\n");
}

TEST_F(ProgramCommandTest, UiStartsTheDesktopProgramBesideWithPathAndApp) {
  const fs::path args = root_ / "args.txt";
  write_gui_stub(bin_ / "tarnwick-gui", args);
  // PATH holds only empty_, so only the program beside the copy can be found.
  RunResult r = run_copy({"ui", "n.md", "--app", "host"}, empty_.string());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "✔ 已打开 tarnwick 图形界面(" + (bin_ / "tarnwick-gui").string() + ")\n");
  EXPECT_EQ(r.err, "");
  ASSERT_TRUE(appears(args));
  EXPECT_EQ(read_text(args), "n.md\n--app\nhost\n");
}

TEST_F(ProgramCommandTest, UiPassesAppBeforeThemeWhateverTheOrderTyped) {
  const fs::path args = root_ / "args.txt";
  write_gui_stub(bin_ / "tarnwick-gui", args);
  RunResult r = run_copy({"ui", "--theme", "dark", "--app", "h", "a.md"}, empty_.string());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  ASSERT_TRUE(appears(args));
  // The positional path comes first, then --app, then --theme.
  EXPECT_EQ(read_text(args), "a.md\n--app\nh\n--theme\ndark\n");

  // The old file is removed so that appears() waits for the second run's output.
  fs::remove(args);
  r = run_copy({"ui", "--theme", "light"}, empty_.string());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  ASSERT_TRUE(appears(args));
  EXPECT_EQ(read_text(args), "--theme\nlight\n");
}

TEST_F(ProgramCommandTest, UiPassesAPathStartingWithADashSoThatItIsNoOption) {
  const fs::path args = root_ / "args.txt";
  write_gui_stub(bin_ / "tarnwick-gui", args);
  RunResult r = run_copy({"ui", "--", "-n.md", "b.md"}, empty_.string());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  ASSERT_TRUE(appears(args));
  // After "--", the dash path is passed as "./-n.md" so that the desktop program cannot read it as
  // an option.
  EXPECT_EQ(read_text(args), "./-n.md\nb.md\n");
}

TEST_F(ProgramCommandTest, UiBesideWinsOverPath) {
  const fs::path beside = root_ / "beside.txt";
  const fs::path on_path = root_ / "on-path.txt";
  write_gui_stub(bin_ / "tarnwick-gui", beside);
  write_gui_stub(root_ / "path-bin" / "tarnwick-gui", on_path);
  RunResult r = run_copy({"ui", "a.md", "b.md"}, (root_ / "path-bin").string());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  ASSERT_TRUE(appears(beside));
  EXPECT_EQ(read_text(beside), "a.md\nb.md\n");
  // Only one program is ever started, and it was the one beside.
  EXPECT_FALSE(fs::exists(on_path));
}

TEST_F(ProgramCommandTest, UiSkipsAFolderNamedLikeTheProgram) {
  // A folder named tarnwick-gui sits beside the copy, so it must be passed over in favour of the
  // one found on PATH.
  fs::create_directories(bin_ / "tarnwick-gui");
  const fs::path on_path = root_ / "on-path.txt";
  write_gui_stub(root_ / "path-bin" / "tarnwick-gui", on_path);
  RunResult r = run_copy({"ui"}, empty_.string() + ":" + (root_ / "path-bin").string());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "✔ 已打开 tarnwick 图形界面(" + (root_ / "path-bin" / "tarnwick-gui").string() + ")\n");
  ASSERT_TRUE(appears(on_path));
  // Started with no arguments, the program writes an empty file.
  EXPECT_EQ(read_text(on_path), "");
}

TEST_F(ProgramCommandTest, UiEmptyPathElementIsTheCurrentFolder) {
  const fs::path work = root_ / "work";
  const fs::path args = root_ / "args.txt";
  write_gui_stub(work / "tarnwick-gui", args);
  // In "empty_::" the empty elements stand for the working folder (here `work`), and the program
  // is printed as "./tarnwick-gui".
  RunResult r = run_copy({"ui", "x.md"}, empty_.string() + "::", work);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "✔ 已打开 tarnwick 图形界面(./tarnwick-gui)\n");
  ASSERT_TRUE(appears(args));
  EXPECT_EQ(read_text(args), "x.md\n");
}

TEST_F(ProgramCommandTest, UiWithoutDesktopProgramOrVaultFallsBackThenFails) {
  RunResult r = run_copy({"ui", "n.md"}, empty_.string());
  EXPECT_EQ(r.exit_code, 1);
  // The fallback notice goes to stdout first; the missing vault then fails the run.
  EXPECT_EQ(r.out, "○ 未找到 tarnwick-gui,回退 fossil 自带时间线(浏览器)…\n");
  EXPECT_EQ(r.err, "✘ vault 不存在(" + sb_.data().string() + "),请先 tarnwick init\n");
}

TEST_F(ProgramCommandTest, UiRefusesTwoPathsWithApp) {
  const fs::path args = root_ / "args.txt";
  write_gui_stub(bin_ / "tarnwick-gui", args);
  RunResult r = run_copy({"ui", "a", "b", "--app", "x"}, empty_.string());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  // Two paths cannot be combined with --app.
  EXPECT_EQ(r.err, "✘ 白牌模式(--app)仅支持单文件直连,不能与双路径对比同用\n");
  // Refused before anything was searched or started.
  EXPECT_FALSE(fs::exists(args));
}

TEST_F(ProgramCommandTest, UiNamesADesktopProgramThatCannotStart) {
  write_text(bin_ / "tarnwick-gui", "not a program");
  fs::permissions(bin_ / "tarnwick-gui", fs::perms::owner_all);
  RunResult r = run_copy({"ui"}, empty_.string());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  // The file has run rights but is no program, so starting it fails with ENOEXEC. The run fails
  // here rather than going on to search PATH.
  EXPECT_EQ(r.err, "✘ 启动 " + (bin_ / "tarnwick-gui").string() + " 失败: Exec format error\n");
}

TEST_F(ProgramCommandTest, UiSkipsAFileWithoutTheRightToRunIt) {
  write_text(bin_ / "tarnwick-gui", "#!/bin/sh\nexit 0\n");
  // Without owner run rights, the file beside the copy is skipped and the one on PATH is used.
  fs::permissions(bin_ / "tarnwick-gui", fs::perms::owner_read | fs::perms::owner_write);
  const fs::path on_path = root_ / "on-path.txt";
  write_gui_stub(root_ / "path-bin" / "tarnwick-gui", on_path);
  RunResult r = run_copy({"ui"}, (root_ / "path-bin").string());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "✔ 已打开 tarnwick 图形界面(" + (root_ / "path-bin" / "tarnwick-gui").string() + ")\n");
  EXPECT_TRUE(appears(on_path));
}

// run_in points TARNWICK_HOME at a given data folder. run_home unsets it, so the default folder in
// the sandbox's home is used.
class FormerFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::canonical(sb_.root());
    doc_ = root_ / "docs" / "n.md";
    write_text(doc_, "first\n");
  }

  // A run in the given data folder.
  RunResult run_in(const fs::path& data, const std::vector<std::string>& args) {
    return run_program(tarnwick_bin(), args, {{"TARNWICK_HOME", data.string()}});
  }
  // A run as a user without TARNWICK_HOME, in the sandbox's home.
  RunResult run_home(const std::vector<std::string>& args) {
    return run_program(tarnwick_bin(), args, {}, {"TARNWICK_HOME"});
  }

  Sandbox sb_;
  fs::path root_;
  fs::path doc_;
};

TEST_F(FormerFolderTest, FirstRunMovesTheFormerFolderOnceWithItsHistory) {
  const fs::path former = sb_.home() / ".ombrel";
  ASSERT_EQ(run_in(former, {"init"}).exit_code, 0);
  RunResult rec = run_in(former, {"record", doc_.string()});
  ASSERT_EQ(rec.exit_code, 0) << rec.err;
  const RunResult before = run_in(former, {"log", doc_.string()});
  ASSERT_EQ(before.exit_code, 0) << before.err;

  // The first run without TARNWICK_HOME moves the former folder. It reports this on stderr while
  // printing the same log as before.
  RunResult first = run_home({"log", doc_.string()});
  EXPECT_EQ(first.exit_code, 0) << first.err;
  EXPECT_EQ(first.err, "✔ 品牌迁移完成:~/.ombrel → ~/.tarnwick(历史完整保留)\n");
  EXPECT_EQ(first.out, before.out);
  EXPECT_FALSE(fs::exists(former));
  EXPECT_TRUE(fs::exists(sb_.home() / ".tarnwick" / "vault.fossil"));

  // Once the move is done, `migrate` prints only its check message, with nothing on stderr.
  RunResult migrate = run_home({"migrate"});
  EXPECT_EQ(migrate.exit_code, 0);
  EXPECT_EQ(migrate.out, "○ 迁移体检完成(幂等,重复执行无副作用)\n");
  EXPECT_EQ(migrate.err, "");

  // The moved vault goes on recording.
  write_text(doc_, "second\n");
  RunResult again = run_home({"record", doc_.string()});
  EXPECT_EQ(again.exit_code, 0) << again.err;
  // An empty stderr shows that the move is not reported a second time.
  EXPECT_EQ(again.err, "");
  RunResult show = run_home({"show", doc_.string(), "--at", "v1"});
  EXPECT_EQ(show.exit_code, 0) << show.err;
  EXPECT_EQ(show.out, "first\n");
}

TEST_F(FormerFolderTest, RepairedAnchorAndFailedRepairAreNoticed) {
  const fs::path current = sb_.home() / ".tarnwick";
  ASSERT_EQ(run_in(current, {"init"}).exit_code, 0);
  // Without the .migrated marker, `migrate` repairs the anchor once. The silent second run shows
  // that the marker is back.
  fs::remove(current / ".migrated");
  RunResult repaired = run_home({"migrate"});
  EXPECT_EQ(repaired.err, "✔ 已修复 fossil 锚点(相对形态)\n");
  EXPECT_EQ(repaired.out, "○ 迁移体检完成(幂等,重复执行无副作用)\n");
  EXPECT_EQ(run_home({"migrate"}).err, "");

  // Without its checkout folder the anchor cannot be made: the run goes on.
  fs::remove(current / ".migrated");
  // The checkout folder is moved aside so that the anchor repair fails.
  fs::rename(current / "checkout", root_ / "kept");
  RunResult failed = run_home({"migrate"});
  // A failed repair is only a warning: the run still exits 0 and prints its check message.
  EXPECT_EQ(failed.exit_code, 0);
  EXPECT_EQ(failed.err.rfind("⚠ 品牌迁移未完成:锚点修复失败:", 0), 0u) << failed.err;
  EXPECT_NE(failed.err.find(";本轮沿用现有目录,下次启动自动重试\n"), std::string::npos);
  EXPECT_EQ(failed.out, "○ 迁移体检完成(幂等,重复执行无副作用)\n");
}

}  // namespace
}  // namespace tw::test
