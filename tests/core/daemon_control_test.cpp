// Starting and stopping through the control files, with short waits, a
// shell script in the daemon's place and a forced end the test controls.
#include "core/daemon_control.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>

#include "core/daemon_files.h"
#include "platform/files.h"
#include "platform/process.h"
#include "support/test_support.h"

namespace tw {
namespace {

using namespace std::chrono_literals;
using test::read_text;
using test::write_text;

// A forced end that records the ids it was asked to end.
class FakeEnder : public platform::ProcessEnder {
 public:
  // Every call answers with the one outcome given here, whether a success, a refusal or an error.
  explicit FakeEnder(Result<platform::EndOutcome> outcome) : outcome_(std::move(outcome)) {}
  // Records the pid and working folder it was asked about, so tests can check what would have been
  // ended.
  Result<platform::EndOutcome> end_group(uint32_t pid, const fs::path& working_folder) override {
    asked.push_back(pid);
    folders.push_back(working_folder);
    return outcome_;
  }
  std::vector<uint32_t> asked;
  std::vector<fs::path> folders;

 private:
  Result<platform::EndOutcome> outcome_;
};

// Short waits keep failing cases fast. The readiness timeout message reports the 3 as its seconds.
const DaemonControlTimings kShort{3, 10ms, 5, 10ms, 4, 10ms};
// For a stand-in that must come up: a loaded machine may take its time.
const DaemonControlTimings kPatientStart{1000, 10ms, 5, 10ms, 4, 10ms};

class DaemonControlTest : public testing::Test {
 protected:
  void SetUp() override { fs::create_directories(sb_.data()); }

  // Each child leads its own group, so the negative pid kills the whole group. The child is then
  // reaped so no zombie remains.
  void TearDown() override {
    for (pid_t pid : children_) {
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }

  fs::path pid_file() const { return daemon_pid_path(sb_.data()); }
  fs::path stop_file() const { return daemon_stop_path(sb_.data()); }
  std::string log_path() const { return daemon_log_path(sb_.data()).string(); }

  // A heartbeat `age` old holding `content`.
  void heartbeat(const std::string& content, std::chrono::seconds age = 0s) {
    write_text(pid_file(), content);
    // Backdating the mtime ages the heartbeat. A 20 s age makes it stale.
    fs::last_write_time(pid_file(), fs::file_time_type::clock::now() - age);
  }

  // A program the kernel shows as ours: a copy of the shell named like this
  // program. Started with "daemon" in the data folder, it runs the script
  // `daemon` there with `body`.
  fs::path stand_in(const std::string& body) {
    const fs::path bin = sb_.root() / "bin";
    fs::create_directories(bin);
    const fs::path program = bin / "tarnwick";
    // Copied once and reused. Later calls only rewrite the script the copy runs.
    if (!fs::exists(program)) fs::copy_file(fs::canonical("/bin/sh"), program);
    // Owner rights include execute, which the copy needs to be spawned.
    fs::permissions(program, fs::perms::owner_all);
    write_text(sb_.data() / "daemon", body);
    return program;
  }

  // A stand-in daemon: notes what it was given, then writes its heartbeat and
  // stays alive a while, as a daemon would.
  fs::path script_daemon() {
    return stand_in(
        "echo \"$0 $*\" > args\npwd > cwd\nprintf %s \"${TARNWICK_HOME-unset}\" > home\n"
        "printf %s $$ > daemon.pid\nsleep 30\n");
  }

  // A live stand-in daemon of this vault with a fresh heartbeat.
  pid_t live_daemon() {
    platform::ChildSpec spec;
    spec.program = stand_in("sleep 30\n").native();
    spec.args = {"daemon"};
    spec.cwd = sb_.data();
    auto pid = platform::spawn_detached(spec, platform::DetachedStreams::null);
    EXPECT_TRUE(pid) << pid.error().render();
    children_.push_back(*pid);
    heartbeat(std::to_string(*pid));
    return *pid;
  }

  // Remembers the script daemon's pid for ending and reaping.
  void reap_later() {
    // The script daemon's pid is known only from its heartbeat. Recording it lets TearDown end it.
    if (fs::exists(pid_file())) children_.push_back(std::stoi(read_text(pid_file())));
  }

  test::Sandbox sb_;
  VaultPaths paths_ = vault_paths(sb_.data());
  std::ostringstream out_;
  std::vector<pid_t> children_;
};

TEST_F(DaemonControlTest, StartWithALiveDaemonSaysSoAndWithBootSaysNothing) {
  const pid_t pid = live_daemon();
  // This path is never run, because the live daemon is found first. A boot start must also print
  // nothing.
  const Result<fs::path> nowhere = fs::path("/no/such/program");
  ASSERT_TRUE(start_daemon(paths_, nowhere, false, out_, kShort));
  EXPECT_EQ(out_.str(), "○ 守护进程已在运行 (pid " + std::to_string(pid) + ")\n");
  std::ostringstream boot;
  ASSERT_TRUE(start_daemon(paths_, nowhere, true, boot, kShort));
  EXPECT_EQ(boot.str(), "");
  EXPECT_EQ(read_text(pid_file()), std::to_string(pid));
}

TEST_F(DaemonControlTest, AFreshHeartbeatOfAProcessThatIsNotADaemonOfThisVaultIsNoDaemon) {
  // A killed daemon's pid, a pid file copied from another vault (another
  // working folder), a process of another program.
  platform::ChildSpec elsewhere;
  elsewhere.program = stand_in("sleep 30\n").native();
  // Same program, but working in the sandbox root rather than this vault's data folder.
  elsewhere.args = {"-c", "sleep 30"};
  elsewhere.cwd = sb_.root();
  auto other_vault = platform::spawn_detached(elsewhere, platform::DetachedStreams::null);
  ASSERT_TRUE(other_vault);
  children_.push_back(*other_vault);
  // Works in the data folder, but it is another program.
  auto sleeper = platform::spawn_detached({"sleep", {"30"}, sb_.data(), {}, {}},
                                          platform::DetachedStreams::null);
  ASSERT_TRUE(sleeper);
  children_.push_back(*sleeper);
  const pid_t killed = live_daemon();
  ::kill(killed, SIGKILL);
  ::waitpid(killed, nullptr, 0);
  // A fresh heartbeat alone is not enough. Each of the three pids is rejected.
  for (pid_t pid : {killed, *other_vault, *sleeper}) {
    heartbeat(std::to_string(pid));
    EXPECT_EQ(daemon_alive_pid(paths_), std::nullopt) << pid;
  }
}

TEST_F(DaemonControlTest, StartReplacesAStaleHeartbeatAndWaitsForTheNewOne) {
  heartbeat("4711", 20s);
  ASSERT_TRUE(start_daemon(paths_, script_daemon(), false, out_, kPatientStart));
  reap_later();
  EXPECT_EQ(out_.str(), "✔ 守护进程已启动(日志:" + log_path() + ")\n");
  EXPECT_NE(read_text(pid_file()), "4711");
  // The daemon was spawned with the single argument "daemon", in the data folder, with
  // TARNWICK_HOME set to the data path.
  EXPECT_EQ(read_text(sb_.data() / "args"), "daemon \n");
  EXPECT_EQ(read_text(sb_.data() / "cwd"), fs::canonical(sb_.data()).string() + "\n");
  EXPECT_EQ(read_text(sb_.data() / "home"), sb_.data().string());
}

TEST_F(DaemonControlTest, ARelativeDataFolderReachesTheDaemonAsAnAbsolutePath) {
  const fs::path saved = fs::current_path();
  fs::current_path(sb_.root());
  sb_.env().set("TARNWICK_HOME", "data");
  // Both the vault path and TARNWICK_HOME are relative here. The daemon still receives the
  // absolute data path, while the printed log path stays relative.
  Status started = start_daemon(vault_paths("data"), script_daemon(), false, out_, kPatientStart);
  fs::current_path(saved);
  ASSERT_TRUE(started) << started.error().render();
  reap_later();
  EXPECT_EQ(read_text(sb_.data() / "home"), sb_.data().string());
  EXPECT_EQ(out_.str(), "✔ 守护进程已启动(日志:data/daemon.log)\n");
}

TEST_F(DaemonControlTest, WithoutTheVariableTheEnvironmentIsPassedUnchanged) {
  sb_.env().unset("TARNWICK_HOME");
  ASSERT_TRUE(start_daemon(paths_, script_daemon(), false, out_, kPatientStart));
  reap_later();
  EXPECT_EQ(read_text(sb_.data() / "home"), "unset");
}

TEST_F(DaemonControlTest, ADaemonWithoutHeartbeatTimesOut) {
  // Alive, but never showing a heartbeat.
  Status r = start_daemon(paths_, stand_in("sleep 2\n"), false, out_, kShort);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().render(), "守护进程未能在 3 秒内就绪(查看 " + log_path() + ")");
  EXPECT_EQ(out_.str(), "");
}

TEST_F(DaemonControlTest, ADaemonThatEndsAtOnceIsReportedWithItsLastLogLine) {
  write_text(daemon_log_path(sb_.data()), "12-01 10:00:00  an earlier run\n");
  const fs::path failing = stand_in(
      "printf '12-13 10:00:00  守护进程异常退出: registry.json 损坏\\n' >> daemon.log\n"
      "printf %s $$ > daemon.pid\nexit 1\n");
  DaemonControlTimings patient = kShort;
  // More polls give the script time to exit, so its exit is seen and not taken for a timeout.
  patient.start_polls = 500;
  Status r = start_daemon(paths_, failing, false, out_, patient);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().render(),
            "守护进程启动后即退出:12-13 10:00:00  守护进程异常退出: registry.json 损坏");
  EXPECT_EQ(out_.str(), "");

  // Nothing in the log: the log is named instead.
  const fs::path silent = stand_in("exit 3\n");
  r = start_daemon(paths_, silent, false, out_, patient);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().render(), "守护进程启动后即退出(查看 " + log_path() + ")");
}

TEST_F(DaemonControlTest, BootReturnsRightAfterTheSpawnWithoutOutput) {
  const fs::path silent = sb_.root() / "silent";
  test::write_script(silent, "exit 3\n");
  // A boot start returns after spawning, so the script's exit 3 goes unnoticed.
  ASSERT_TRUE(start_daemon(paths_, silent, true, out_, kShort));
  EXPECT_EQ(out_.str(), "");
}

TEST_F(DaemonControlTest, StartFailuresCarryTheirContext) {
  Status r = start_daemon(paths_, fs::path("/no/such/program"), false, out_, kShort);
  ASSERT_FALSE(r);
  // Failing to spawn and failing to locate the executable carry different prefixes. The second
  // comes from the error passed in place of a path.
  EXPECT_EQ(r.error().render(), "启动守护进程失败: No such file or directory");
  r = start_daemon(paths_, Error("No such file or directory"), false, out_, kShort);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().render(), "定位 tarnwick 可执行文件失败: No such file or directory");
}

TEST_F(DaemonControlTest, StopWithoutADaemonClearsStaleFiles) {
  // A stale heartbeat and a leftover stop flag mean no daemon runs. Both files are removed and the
  // ender is never called.
  heartbeat("4711", 20s);
  write_text(stop_file(), "");
  FakeEnder ender(platform::EndOutcome{true, {}});
  ASSERT_TRUE(stop_daemon(paths_, ender, out_, kShort));
  EXPECT_EQ(out_.str(), "○ 守护进程未运行\n");
  EXPECT_FALSE(fs::exists(pid_file()));
  EXPECT_FALSE(fs::exists(stop_file()));
  EXPECT_TRUE(ender.asked.empty());
}

TEST_F(DaemonControlTest, StopWithAResponsiveDaemon) {
  const pid_t pid = live_daemon();
  // Mimics the daemon: it polls for the stop flag for up to 2000 × 5 ms, then removes both files.
  // stop_polls is raised to match, so the stop sees them go.
  std::thread daemon([&] {
    // Reacts to the flag as the daemon does.
    for (int i = 0; i < 2000 && !fs::exists(stop_file()); ++i) std::this_thread::sleep_for(5ms);
    fs::remove(pid_file());
    fs::remove(stop_file());
  });
  FakeEnder ender(platform::EndOutcome{true, {}});
  DaemonControlTimings patient = kShort;
  patient.stop_polls = 2000;
  Status r = stop_daemon(paths_, ender, out_, patient);
  daemon.join();
  ASSERT_TRUE(r) << r.error().render();
  EXPECT_EQ(out_.str(), "✔ 守护进程已停止 (pid " + std::to_string(pid) + ")\n");
  EXPECT_TRUE(ender.asked.empty());
}

TEST_F(DaemonControlTest, AnUnresponsiveDaemonIsEndedByForce) {
  const pid_t pid = live_daemon();
  heartbeat("+" + std::to_string(pid) + "\n");
  FakeEnder ender(platform::EndOutcome{true, {}});
  ASSERT_TRUE(stop_daemon(paths_, ender, out_, kShort));
  EXPECT_EQ(out_.str(), "✔ 守护进程已强制停止 (pid " + std::to_string(pid) + ")\n");
  EXPECT_EQ(ender.asked, std::vector<uint32_t>{static_cast<uint32_t>(pid)});
  // Only a process working in this data folder may be ended.
  EXPECT_EQ(ender.folders, std::vector<fs::path>{fs::canonical(sb_.data())});
  EXPECT_FALSE(fs::exists(pid_file()));
  EXPECT_FALSE(fs::exists(stop_file()));
}

TEST_F(DaemonControlTest, AFailedForcedEndKeepsTheFlagAndGivesTheReason) {
  live_daemon();
  // The reason is given trimmed of its surrounding whitespace. The stop flag stays in place after
  // the failure.
  FakeEnder ender(platform::EndOutcome{false, " Operation not permitted\n"});
  Status r = stop_daemon(paths_, ender, out_, kShort);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().render(), "强制停止失败: Operation not permitted");
  EXPECT_TRUE(fs::exists(stop_file()));
  EXPECT_EQ(out_.str(), "");

  FakeEnder unable(Error("No such file or directory"));
  r = stop_daemon(paths_, unable, out_, kShort);
  ASSERT_FALSE(r);
  // An error from the ender itself gets its own prefix.
  EXPECT_EQ(r.error().render(), "kill 执行失败: No such file or directory");
}

TEST_F(DaemonControlTest, PidFilesNamingNoDaemonOfOursAreNeverSignalled) {
  platform::OwnProgramEnder ender;
  // With the real ender, pids 1, 0 and 4294967295 are reported as no daemon, and no stop flag is
  // left behind.
  for (const char* content : {"1", "0", "4294967295"}) {
    heartbeat(content);
    std::ostringstream out;
    Status r = stop_daemon(paths_, ender, out, kShort);
    ASSERT_TRUE(r) << content << ": " << r.error().render();
    EXPECT_EQ(out.str(), "○ 守护进程未运行\n");
    EXPECT_FALSE(fs::exists(stop_file()));
  }
}

TEST_F(DaemonControlTest, TheQuietStopWaitsLessAndIgnoresTheOutcome) {
  FakeEnder ender(platform::EndOutcome{false, "refused"});
  stop_daemon_quiet(paths_, ender, kShort);  // nothing there
  EXPECT_TRUE(ender.asked.empty());

  const pid_t pid = live_daemon();
  // The quiet stop ends the live daemon by force even though the ender reports a refusal, and it
  // still removes both files.
  stop_daemon_quiet(paths_, ender, kShort);
  EXPECT_EQ(ender.asked, std::vector<uint32_t>{static_cast<uint32_t>(pid)});
  EXPECT_FALSE(fs::exists(pid_file()));
  EXPECT_FALSE(fs::exists(stop_file()));

  heartbeat("4243", 20s);
  write_text(stop_file(), "");
  // A stale heartbeat with a leftover flag is only cleared. The count of ender calls stays at 1.
  stop_daemon_quiet(paths_, ender, kShort);
  EXPECT_EQ(ender.asked.size(), 1u);
  EXPECT_FALSE(fs::exists(pid_file()));
  EXPECT_FALSE(fs::exists(stop_file()));
}

}  // namespace
}  // namespace tw
