// daemon_start, daemon_stop and the autostart commands, through the real
// command-line program.
#include <gtest/gtest.h>
#include <signal.h>

#include "core/daemon/autostart.h"
#include "gui_test_support.h"
#include "platform/autostart_entry.h"
#include "platform/files.h"

namespace tw::gui::test {
namespace {

// Stops a daemon a test left running, whatever the test did.
class DaemonCleanup {
 public:
  // Stops a daemon the test left running, first through the program's own `stop`; the signal then
  // goes to the negative pid, which POSIX reads as the process group with that id, so anything the
  // daemon started goes as well.
  explicit DaemonCleanup(const fs::path& data) : pid_file_(data / "daemon.pid") {}
  ~DaemonCleanup() {
    if (!fs::exists(pid_file_)) return;
    run_program(tarnwick_bin(), {"stop"});
    const std::string pid = read_text(pid_file_);
    if (!pid.empty()) ::kill(-std::stoi(pid), SIGKILL);
  }

 private:
  fs::path pid_file_;
};

TEST(DaemonCommands, StartAndStopRunTheCommandLineProgram) {
  Sandbox sb;
  put_cli_on_path(sb.env());
  // Declared after the sandbox and before the Gui, so its destructor runs first and still sees the
  // sandbox's data folder and environment.
  DaemonCleanup cleanup(sb.data());
  Gui gui;
  // Without a vault the program's own error line comes back, without key.
  EXPECT_EQ(gui.fails("daemon_start"),
            err_payload("", "✘ vault 不存在(" + sb.data().string() + "),请先 tarnwick init"));

  // A vault must exist before the daemon will start.
  gui.ok("vault_init");
  EXPECT_EQ(gui.ok("daemon_start"), json(nullptr));
  json status = gui.ok("vault_status");
  EXPECT_EQ(status["daemonRunning"], true);
  // The pid must be a non-negative JSON number, the form the page reads.
  EXPECT_TRUE(status["daemonPid"].is_number_unsigned()) << status;
  // A second start finds the daemon running and starts nothing.
  EXPECT_EQ(gui.ok("daemon_start"), json(nullptr));
  // An unchanged pid shows the second start left the running daemon alone and started no other.
  EXPECT_EQ(gui.ok("vault_status")["daemonPid"], status["daemonPid"]);

  EXPECT_EQ(gui.ok("daemon_stop"), json(nullptr));
  EXPECT_EQ(gui.ok("vault_status")["daemonRunning"], false);
  // Stopping a daemon that is already stopped is also a success with a null reply.
  EXPECT_EQ(gui.ok("daemon_stop"), json(nullptr));
}

TEST(DaemonCommands, WithoutTheCommandLineProgramAllFourFail) {
  Sandbox sb;
  TempDir empty;
  // PATH holds only an empty folder, so no command-line program can be found.
  sb.env().set("PATH", empty.path().string());
  Gui gui;
  const json expected =
      err_payload("err.cliNotFound", "未找到 tarnwick:应与 tarnwick-gui 同目录,或在 PATH 中");
  EXPECT_EQ(gui.fails("daemon_start"), expected);
  EXPECT_EQ(gui.fails("daemon_stop"), expected);
  // The autostart commands fail too, since the entry they write or compare names the program
  // found.
  EXPECT_EQ(gui.fails("autostart_status"), expected);
  EXPECT_EQ(gui.fails("autostart_set", R"({"enabled":true})"), expected);
  // The failure comes before anything is written: not even the autostart folder is made.
  EXPECT_FALSE(fs::exists(sb.root() / "xdg-config" / "autostart"));
}

TEST(DaemonCommands, AutostartNamesTheCommandLineProgramFoundNow) {
  Sandbox sb;
  TempDir a, b;
  write_script(a / "tarnwick", "exit 0\n");
  write_script(b / "tarnwick", "exit 0\n");
  sb.env().set("PATH", a.path().string());
  Gui gui;
  const fs::path entry = sb.root() / "xdg-config" / "autostart" / "tarnwick.desktop";

  // No entry yet: status is false, and disabling it then succeeds with nothing to remove.
  EXPECT_EQ(gui.ok("autostart_status"), json(false));
  EXPECT_EQ(gui.ok("autostart_set", R"({"enabled":false})"), json(nullptr));
  EXPECT_EQ(gui.ok("autostart_set", R"({"enabled":true})"), json(nullptr));
  // Enabling twice is accepted; the second call leaves one entry.
  EXPECT_EQ(gui.ok("autostart_set", R"({"enabled":true})"), json(nullptr));
  EXPECT_EQ(gui.ok("autostart_status"), json(true));
  auto written = platform::read_autostart_entry_file(entry);
  // The read result has two layers, reading and presence, and both must hold before `command` is
  // read.
  ASSERT_TRUE(written && *written);
  EXPECT_EQ((*written)->command,
            (std::vector<std::string>{(a / "tarnwick").string(), "start", "--boot"}));

  // Another program found now: the entry names the old one.
  sb.env().set("PATH", b.path().string());
  // Status compares the entry with the program found now, so an entry naming the earlier program
  // counts as off.
  EXPECT_EQ(gui.ok("autostart_status"), json(false));
  EXPECT_EQ(gui.ok("autostart_set", R"({"enabled":false})"), json(nullptr));
  // Disabling removes the entry even though it names another program.
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_EQ(gui.ok("autostart_status"), json(false));
}

// The desktop program's entry carries the data folder it serves, as the
// command line's does; its status compares that too.
TEST(DaemonCommands, AutostartCarriesTheDataFolderInUse) {
  Sandbox sb;
  TempDir a;
  write_script(a / "tarnwick", "exit 0\n");
  sb.env().set("PATH", a.path().string());
  // The data folder is set explicitly and must come back in the entry's environment.
  sb.env().set("TARNWICK_HOME", "/srv/notes");
  Gui gui;
  const fs::path entry = sb.root() / "xdg-config" / "autostart" / "tarnwick.desktop";
  EXPECT_EQ(gui.ok("autostart_set", R"({"enabled":true})"), json(nullptr));
  EXPECT_EQ(gui.ok("autostart_status"), json(true));
  auto written = platform::read_autostart_entry_file(entry);
  ASSERT_TRUE(written && *written);
  EXPECT_EQ((*written)->env, (platform::EntryEnvironment{{"TARNWICK_HOME", "/srv/notes"}}));
  EXPECT_EQ((*written)->command,
            (std::vector<std::string>{(a / "tarnwick").string(), "start", "--boot"}));

  sb.env().set("TARNWICK_HOME", "/srv/other");
  // A different data folder no longer matches the entry.
  EXPECT_EQ(gui.ok("autostart_status"), json(false));
  sb.env().unset("TARNWICK_HOME");
  // With the variable unset, the entry's recorded folder still differs from the environment, which
  // has none.
  EXPECT_EQ(gui.ok("autostart_status"), json(false));
  // Enabling again rewrites the entry, now with an empty environment, and status matches once
  // more.
  EXPECT_EQ(gui.ok("autostart_set", R"({"enabled":true})"), json(nullptr));
  written = platform::read_autostart_entry_file(entry);
  ASSERT_TRUE(written && *written);
  EXPECT_TRUE((*written)->env.empty());
  EXPECT_EQ(gui.ok("autostart_status"), json(true));
}

TEST(DaemonCommands, AutostartUsesTheConfiguredEntryName) {
  Sandbox sb;
  TempDir a;
  write_script(a / "tarnwick", "exit 0\n");
  sb.env().set("PATH", a.path().string());
  // The entry's file name comes from this variable, giving tw-test.desktop.
  sb.env().set("TARNWICK_AUTOSTART_VALUE", "tw-test");
  const fs::path dir = sb.root() / "xdg-config" / "autostart";
  fs::create_directories(dir);
  write_text(dir / "Ombrel.desktop", "[Desktop Entry]\nExec=ombrel start --boot\n");
  Gui gui;
  EXPECT_EQ(gui.ok("autostart_set", R"({"enabled":true})"), json(nullptr));
  EXPECT_TRUE(fs::exists(dir / "tw-test.desktop"));
  EXPECT_TRUE(fs::exists(dir / "Ombrel.desktop"));  // left alone under another name
  // Status looks at the configured entry, not at the other file.
  EXPECT_EQ(gui.ok("autostart_status"), json(true));
}

TEST(DaemonCommands, AnAutostartFailureIsACoreError) {
  Sandbox sb;
  TempDir a;
  write_script(a / "tarnwick", "exit 0\n");
  sb.env().set("PATH", a.path().string());
  // A file where the autostart folder should be.
  write_text(sb.root() / "xdg-config" / "autostart", "x");
  Gui gui;
  json e = gui.fails("autostart_set", R"({"enabled":true})");
  // A null key marks an error from the core rather than one the page has its own text for.
  EXPECT_EQ(e["key"], nullptr);
  EXPECT_FALSE(e["msg"].get<std::string>().empty());
}

}  // namespace
}  // namespace tw::gui::test

namespace tw::gui::test {
namespace {

// gui_call lives beside the command-line program, as tarnwick-gui does.
TEST(DaemonCommandsBeside, TheProgramBesideWinsOverPath) {
  Sandbox sb;
  TempDir elsewhere;
  write_script(elsewhere / "tarnwick", "exit 0\n");
  // gui_call is run from the build's binary folder, beside the real command-line program.
  const fs::path gui_call = fs::path(TARNWICK_BIN_DIR) / "gui_call";
  const std::vector<std::pair<std::string, std::string>> path = {
      {"PATH", elsewhere.path().string()}};
  RunResult set = run_program(gui_call, {"autostart_set", R"({"enabled":true})"}, path);
  EXPECT_EQ(set.exit_code, 0) << set.out << set.err;
  // gui_call prints the reply as JSON; a null value shows success.
  EXPECT_EQ(set.out, "null\n");
  auto entry = platform::read_autostart_entry_file(sb.root() / "xdg-config" / "autostart" /
                                                   "tarnwick.desktop");
  ASSERT_TRUE(entry && *entry);
  // The entry names the resolved program beside gui_call, not the script on PATH.
  EXPECT_EQ((*entry)->command.front(), fs::canonical(tarnwick_bin()).string());
  // Status is run with PATH passed in the last argument and still matches, because the program
  // beside gui_call is found again.
  RunResult status = run_program(gui_call, {"autostart_status"}, {}, {"PATH"});
  EXPECT_EQ(status.out, "true\n");
}

}  // namespace
}  // namespace tw::gui::test
