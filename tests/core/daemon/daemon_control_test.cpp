// Starting and stopping through the control files, with short waits, a
// shell script in the daemon's place and a forced end the test controls.
#include "core/daemon/daemon_control.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>

#include "core/daemon/daemon_files.h"
#include "core/daemon/daemon_lock.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/process_status.h"
#include "support/eventually.h"
#include "support/test_support.h"

namespace tw {
namespace {

using namespace std::chrono_literals;
using test::read_text;
using test::write_text;

using test::eventually;

enum class Kills { no, yes };

// A forced end that records the ids it was asked to end, and ends their
// groups for real when told to.
class FakeEnder : public platform::ProcessEnder {
 public:
  explicit FakeEnder(Result<platform::EndOutcome> outcome, Kills kills = Kills::no)
      : outcome_(std::move(outcome)), kills_(kills) {}
  Result<platform::EndOutcome> end_group(uint32_t pid, const fs::path& working_folder) override {
    asked.push_back(pid);
    folders.push_back(working_folder);
    if (kills_ == Kills::yes) ::kill(-static_cast<pid_t>(pid), SIGKILL);
    return outcome_;
  }
  std::vector<uint32_t> asked;
  std::vector<fs::path> folders;

 private:
  Result<platform::EndOutcome> outcome_;
  Kills kills_;
};

int64_t monotonic_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Shell lines with which a stand-in takes the data folder's lock as a daemon
// does, giving up when another holds it.
const std::string kTakeLock = "exec 8<.\nflock -n 8 || exit 1\n";
// ... and names itself ready in it. Its heartbeat is not kept: the waits
// here never look at it.
const std::string kNameReady =
    "set -- $(cat /proc/$$/stat)\nprintf '%s %s %020d ready\\n' $$ \"${22}\" 0 > daemon.lock\n";

const DaemonControlTimings kShort{3, 10ms, 5, 10ms, 4, 10ms, 1000, 10ms};
// For a stand-in that must come up or react: a loaded machine may take its
// time.
const DaemonControlTimings kPatientStart{1000, 10ms, 5, 10ms, 4, 10ms, 1000, 10ms};
const DaemonControlTimings kPatientStop{3, 10ms, 2000, 10ms, 2000, 10ms, 1000, 10ms};

class DaemonControlTest : public testing::Test {
 protected:
  void SetUp() override { fs::create_directories(sb_.data()); }

  // `stop` asks the daemon `pid` through daemon.stop, it ends, and nothing
  // is ended by force.
  void expect_stopped_on_request(pid_t pid) {
    FakeEnder ender(platform::EndOutcome{true, {}});
    std::ostringstream out;
    Status r = stop_daemon(paths_, ender, out, kPatientStop);
    ASSERT_TRUE(r) << r.error().render();
    EXPECT_EQ(out.str(), "✔ 守护进程已停止 (pid " + std::to_string(pid) + ")\n");
    EXPECT_TRUE(ended(pid));
    EXPECT_TRUE(ender.asked.empty());
  }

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
    fs::last_write_time(pid_file(), fs::file_time_type::clock::now() - age);
  }

  // A program the kernel shows as ours: a copy of the shell named like this
  // program. Started with "daemon" in the data folder, it runs the script
  // `daemon` there with `body`.
  fs::path stand_in(const std::string& body) {
    const fs::path bin = sb_.root() / "bin";
    fs::create_directories(bin);
    const fs::path program = bin / "tarnwick";
    if (!fs::exists(program)) fs::copy_file(fs::canonical("/bin/sh"), program);
    fs::permissions(program, fs::perms::owner_all);
    write_text(sb_.data() / "daemon", body);
    return program;
  }

  // A stand-in daemon: notes what it was given, then takes the lock, writes
  // its heartbeat and stays alive a while, as a daemon would.
  fs::path script_daemon() {
    return stand_in(
        "echo \"$0 $*\" > args\npwd > cwd\nprintf %s \"${TARNWICK_HOME-unset}\" > home\n" +
        kTakeLock + "printf %s $$ > daemon.pid\n" + kNameReady + "sleep 30\n");
  }

  // A stand-in daemon of this vault running `body` once it holds the lock;
  // the test names it in daemon.lock with a heartbeat `age` old.
  pid_t daemon_running(const std::string& body, std::chrono::seconds age = 0s) {
    platform::ChildSpec spec;
    spec.program = stand_in(kTakeLock + "printf %s $$ > daemon.pid\n: > locked\n" + body).native();
    spec.args = {"daemon"};
    spec.cwd = sb_.data();
    auto pid = platform::spawn_detached(spec, platform::DetachedStreams::null);
    EXPECT_TRUE(pid) << pid.error().render();
    children_.push_back(*pid);
    EXPECT_TRUE(eventually([&] { return fs::exists(sb_.data() / "locked"); }));
    fs::remove(sb_.data() / "locked");
    auto who = platform::running_identity(*pid);
    EXPECT_TRUE(who);
    const int64_t beat = monotonic_ms() - std::chrono::milliseconds(age).count();
    write_text(daemon_lock_path(sb_.data()),
               fmt::format("{} {} {:020} ready\n", *pid, who ? who->start_ticks : 0, beat));
    return *pid;
  }

  // A live stand-in daemon that never reacts to anything.
  pid_t live_daemon() { return daemon_running("sleep 30\n"); }

  // A daemon of another vault: the stand-in `program` working in a folder of
  // its own, holding no lock here.
  pid_t other_vaults_daemon(const fs::path& program) {
    const fs::path elsewhere = sb_.root() / "elsewhere";
    fs::create_directories(elsewhere);
    write_text(elsewhere / "daemon", "sleep 30\n");
    platform::ChildSpec spec;
    spec.program = program.native();
    spec.args = {"daemon"};
    spec.cwd = elsewhere;
    auto other = platform::spawn_detached(spec, platform::DetachedStreams::null);
    EXPECT_TRUE(other) << other.error().render();
    if (!other) return -1;
    children_.push_back(*other);
    return *other;
  }

  // Remembers the script daemon's pid for ending and reaping.
  void reap_later() {
    if (fs::exists(pid_file())) children_.push_back(std::stoi(read_text(pid_file())));
  }

  // True once `pid`, our child, has ended (it is reaped then).
  static bool ended(pid_t pid) { return !platform::running_identity(pid).has_value(); }

  test::Sandbox sb_;
  VaultPaths paths_ = vault_paths(sb_.data());
  std::ostringstream out_;
  std::vector<pid_t> children_;
};

// A clock set back or stepped forward, or a deleted daemon.pid, changes
// nothing: the daemon holding the lock runs.
TEST_F(DaemonControlTest, StartWithADaemonHoldingTheLockSaysSoWhateverDaemonPidShows) {
  const pid_t pid = live_daemon();
  const Result<fs::path> nowhere = fs::path("/no/such/program");
  const std::string running = "○ 守护进程已在运行 (pid " + std::to_string(pid) + ")\n";
  for (const auto age : {0s, 20s, -3600s}) {
    heartbeat(std::to_string(pid), age);
    std::ostringstream out;
    ASSERT_TRUE(start_daemon(paths_, nowhere, false, out, kShort));
    EXPECT_EQ(out.str(), running) << age.count();
  }
  fs::remove(pid_file());
  ASSERT_TRUE(start_daemon(paths_, nowhere, false, out_, kShort));
  EXPECT_EQ(out_.str(), running);
  std::ostringstream boot;
  ASSERT_TRUE(start_daemon(paths_, nowhere, true, boot, kShort));
  EXPECT_EQ(boot.str(), "");
}

// A process that holds no lock is no daemon of this data folder, whatever a
// fresh daemon.pid says: not even a daemon process of this very program
// (another vault's, say). stop leaves it alone and start starts one.
TEST_F(DaemonControlTest, ADaemonProcessWithoutTheLockIsNoDaemonWhateverDaemonPidSays) {
  const fs::path program = script_daemon();
  const pid_t other = other_vaults_daemon(program);
  ASSERT_GT(other, 0);

  heartbeat(std::to_string(other));
  FakeEnder ender(platform::EndOutcome{true, {}}, Kills::yes);
  ASSERT_TRUE(stop_daemon(paths_, ender, out_, kShort));
  EXPECT_EQ(out_.str(), "○ 守护进程未运行\n");
  EXPECT_TRUE(ender.asked.empty());

  heartbeat(std::to_string(other));
  std::ostringstream out;
  ASSERT_TRUE(start_daemon(paths_, program, false, out, kPatientStart));
  reap_later();
  EXPECT_EQ(out.str(), "✔ 守护进程已启动(日志:" + log_path() + ")\n");
  EXPECT_NE(read_text(pid_file()), std::to_string(other));
  EXPECT_FALSE(ended(other));
}

// A clean-up that removed daemon.lock, or a copy of another vault's put in
// its place, leaves the daemon unnamed until its next beat: start and stop
// wait for it to name itself, and never take the other vault's daemon for it.
TEST_F(DaemonControlTest, StartAndStopWaitForTheHolderToNameItselfAgain) {
  const pid_t other = other_vaults_daemon(stand_in(""));
  ASSERT_GT(other, 0);
  auto there = platform::running_identity(other);
  ASSERT_TRUE(there);
  const std::string copied =
      fmt::format("{} {} {:020} ready\n", other, there->start_ticks, monotonic_ms());
  DaemonControlTimings patient = kPatientStop;
  patient.name_wait = 60s;
  for (const char* change : {"removed", "copied from another vault"}) {
    const pid_t pid = daemon_running(
        "while [ ! -e daemon.stop ]; do sleep 0.01; done\nrm -f daemon.pid daemon.stop\n");
    for (const char* control : {"start", "stop"}) {
      SCOPED_TRACE(std::string(change) + ", " + control);
      // The next beat comes later than a probe waits for a record of its own.
      const std::string record = read_text(daemon_lock_path(sb_.data()));
      if (std::string(change) == "removed") {
        fs::remove(daemon_lock_path(sb_.data()));
      } else {
        write_text(daemon_lock_path(sb_.data()), copied);
      }
      std::thread beat([&] {
        std::this_thread::sleep_for(3s);
        write_text(daemon_lock_path(sb_.data()), record);
      });
      std::ostringstream out;
      FakeEnder ender(platform::EndOutcome{true, {}}, Kills::yes);
      const Status done =
          std::string(control) == "start"
              ? start_daemon(paths_, fs::path("/no/such/program"), false, out, patient)
              : stop_daemon(paths_, ender, out, patient);
      beat.join();
      ASSERT_TRUE(done) << done.error().render();
      const std::string verb =
          std::string(control) == "start" ? "○ 守护进程已在运行" : "✔ 守护进程已停止";
      EXPECT_EQ(out.str(), verb + " (pid " + std::to_string(pid) + ")\n");
      EXPECT_TRUE(ender.asked.empty());
    }
    EXPECT_TRUE(ended(pid));
  }
  EXPECT_FALSE(ended(other));
}

// A daemon that has let go of the data folder's lock serves it no more, and
// writes nothing after: stopped, whatever its process still does.
TEST_F(DaemonControlTest, ADaemonThatLetsGoOfItsLockIsStopped) {
  const pid_t pid =
      daemon_running("while [ ! -e daemon.stop ]; do sleep 0.01; done\nexec 8<&-\nsleep 30\n");
  FakeEnder ender(platform::EndOutcome{true, {}}, Kills::yes);
  ASSERT_TRUE(stop_daemon(paths_, ender, out_, kPatientStop));
  EXPECT_EQ(out_.str(), "✔ 守护进程已停止 (pid " + std::to_string(pid) + ")\n");
  EXPECT_TRUE(ender.asked.empty());
}

TEST_F(DaemonControlTest, ADaemonWhoseHeartbeatStoppedIsNeitherReplacedNorJoined) {
  const pid_t pid = daemon_running("sleep 30\n", 20s);
  const Result<fs::path> nowhere = fs::path("/no/such/program");
  Status r = start_daemon(paths_, nowhere, false, out_, kShort);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().render(), "守护进程 (pid " + std::to_string(pid) +
                                    ") 已 20 秒没有心跳,可能已挂起;先 tarnwick stop 再启动");
  EXPECT_EQ(out_.str(), "");
  ASSERT_TRUE(start_daemon(paths_, nowhere, true, out_, kShort));
  EXPECT_EQ(out_.str(), "");
}

TEST_F(DaemonControlTest, AFreshDaemonPidWithoutTheLockIsNoDaemon) {
  // A killed daemon's pid, a process of another program.
  auto sleeper = platform::spawn_detached({"sleep", {"30"}, sb_.data(), {}, {}},
                                          platform::DetachedStreams::null);
  ASSERT_TRUE(sleeper);
  children_.push_back(*sleeper);
  const pid_t killed = live_daemon();
  ::kill(-killed, SIGKILL);
  ::waitpid(killed, nullptr, 0);
  for (pid_t pid : {killed, *sleeper}) {
    heartbeat(std::to_string(pid));
    EXPECT_TRUE(eventually([&] { return !probe_daemon(sb_.data()).held; })) << pid;
  }
}

TEST_F(DaemonControlTest, StartReplacesAStaleHeartbeatAndWaitsForTheNewOne) {
  heartbeat("4711", 20s);
  ASSERT_TRUE(start_daemon(paths_, script_daemon(), false, out_, kPatientStart));
  reap_later();
  EXPECT_EQ(out_.str(), "✔ 守护进程已启动(日志:" + log_path() + ")\n");
  EXPECT_NE(read_text(pid_file()), "4711");
  EXPECT_EQ(read_text(sb_.data() / "args"), "daemon \n");
  EXPECT_EQ(read_text(sb_.data() / "cwd"), fs::canonical(sb_.data()).string() + "\n");
  EXPECT_EQ(read_text(sb_.data() / "home"), sb_.data().string());
}

TEST_F(DaemonControlTest, ARelativeDataFolderReachesTheDaemonAsAnAbsolutePath) {
  const fs::path saved = fs::current_path();
  fs::current_path(sb_.root());
  sb_.env().set("TARNWICK_HOME", "data");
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
  ASSERT_TRUE(start_daemon(paths_, silent, true, out_, kShort));
  EXPECT_EQ(out_.str(), "");
}

TEST_F(DaemonControlTest, StartFailuresCarryTheirContext) {
  Status r = start_daemon(paths_, fs::path("/no/such/program"), false, out_, kShort);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().render(), "启动守护进程失败: No such file or directory");
  r = start_daemon(paths_, Error("No such file or directory"), false, out_, kShort);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().render(), "定位 tarnwick 可执行文件失败: No such file or directory");
}

TEST_F(DaemonControlTest, StopWithoutADaemonClearsStaleFiles) {
  heartbeat("4711", 20s);
  write_text(stop_file(), "");
  FakeEnder ender(platform::EndOutcome{true, {}});
  ASSERT_TRUE(stop_daemon(paths_, ender, out_, kShort));
  EXPECT_EQ(out_.str(), "○ 守护进程未运行\n");
  EXPECT_FALSE(fs::exists(pid_file()));
  EXPECT_FALSE(fs::exists(stop_file()));
  EXPECT_TRUE(ender.asked.empty());
}

// The stop request reaches the daemon holding the lock, whatever daemon.pid
// names, and "stopped" is said once that process has ended.
TEST_F(DaemonControlTest, StopReachesTheHolderOfTheLockAndWaitsForItsEnd) {
  const std::string reacts =
      "while [ ! -e daemon.stop ]; do sleep 0.01; done\nrm -f daemon.pid daemon.stop\n";
  for (const char* named : {"", "1", "4711"}) {
    SCOPED_TRACE(named);
    const pid_t pid = daemon_running(reacts);
    if (*named == 0) {
      fs::remove(pid_file());
    } else {
      heartbeat(named);
    }
    expect_stopped_on_request(pid);
  }
}

// daemon.pid read again must hold a process id; when it does not, or cannot
// be read, nothing is asked of the daemon and nothing is signalled.
TEST_F(DaemonControlTest, AStopMeetingADamagedOrUnreadablePidFileStopsNothing) {
  const pid_t pid = live_daemon();
  struct Case {
    std::string content;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"12a4", "daemon.pid 损坏: invalid digit found in string"},
      {"-" + std::to_string(pid), "daemon.pid 损坏: invalid digit found in string"},
      {"", "daemon.pid 损坏: cannot parse integer from empty string"},
      {"4294967296", "daemon.pid 损坏: number too large to fit in target type"},
      {"folder", "Is a directory"},
      {"link", pid_file().string() + " 是符号链接"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    std::error_code ec;
    fs::remove(pid_file(), ec);
    if (c.content == "folder") {
      fs::create_directory(pid_file());
    } else if (c.content == "link") {
      write_text(sb_.root() / "elsewhere", std::to_string(pid));
      fs::create_symlink(sb_.root() / "elsewhere", pid_file());
    } else {
      heartbeat(c.content);
    }
    FakeEnder ender(platform::EndOutcome{true, {}}, Kills::yes);
    std::ostringstream out;
    Status r = stop_daemon(paths_, ender, out, kShort);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().render(), c.error);
    EXPECT_EQ(out.str(), "");
    EXPECT_FALSE(fs::exists(stop_file()));
    EXPECT_TRUE(ender.asked.empty());
    EXPECT_FALSE(ended(pid));
  }
}

TEST_F(DaemonControlTest, ADaemonThatDropsItsPidFileButRunsOnIsEndedByForce) {
  const pid_t pid = daemon_running(
      "while [ ! -e daemon.stop ]; do sleep 0.01; done\nrm -f daemon.pid\nsleep 30\n");
  FakeEnder ender(platform::EndOutcome{true, {}}, Kills::yes);
  ASSERT_TRUE(stop_daemon(paths_, ender, out_, kShort));
  EXPECT_EQ(out_.str(), "✔ 守护进程已强制停止 (pid " + std::to_string(pid) + ")\n");
  EXPECT_TRUE(ended(pid));
}

TEST_F(DaemonControlTest, AnUnresponsiveDaemonIsEndedByForce) {
  const pid_t pid = live_daemon();
  FakeEnder ender(platform::EndOutcome{true, {}}, Kills::yes);
  ASSERT_TRUE(stop_daemon(paths_, ender, out_, kShort));
  EXPECT_EQ(out_.str(), "✔ 守护进程已强制停止 (pid " + std::to_string(pid) + ")\n");
  EXPECT_TRUE(ended(pid));
  EXPECT_EQ(ender.asked, std::vector<uint32_t>{static_cast<uint32_t>(pid)});
  // Only a process working in this data folder may be ended.
  EXPECT_EQ(ender.folders, std::vector<fs::path>{fs::canonical(sb_.data())});
  EXPECT_FALSE(fs::exists(pid_file()));
  EXPECT_FALSE(fs::exists(stop_file()));
}

TEST_F(DaemonControlTest, AForcedEndThatLeavesTheDaemonRunningIsNoStop) {
  const pid_t pid = live_daemon();
  FakeEnder ender(platform::EndOutcome{true, {}});
  DaemonControlTimings brief = kShort;
  brief.end_polls = 5;
  Status r = stop_daemon(paths_, ender, out_, brief);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().render(),
            "强制停止失败: 进程 " + std::to_string(pid) + " 收到结束信号后仍在运行");
  EXPECT_EQ(out_.str(), "");
  EXPECT_FALSE(ended(pid));
}

TEST_F(DaemonControlTest, AFailedForcedEndKeepsTheFlagAndGivesTheReason) {
  live_daemon();
  FakeEnder ender(platform::EndOutcome{false, " Operation not permitted\n"});
  Status r = stop_daemon(paths_, ender, out_, kShort);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().render(), "强制停止失败: Operation not permitted");
  EXPECT_TRUE(fs::exists(stop_file()));
  EXPECT_EQ(out_.str(), "");

  FakeEnder unable(Error("No such file or directory"));
  r = stop_daemon(paths_, unable, out_, kShort);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().render(), "kill 执行失败: No such file or directory");
}

TEST_F(DaemonControlTest, PidFilesNamingNoDaemonOfOursAreNeverSignalled) {
  platform::OwnProgramEnder ender;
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
  FakeEnder ender(platform::EndOutcome{false, "refused"}, Kills::yes);
  stop_daemon_quiet(paths_, ender, kShort);  // nothing there
  EXPECT_TRUE(ender.asked.empty());

  const pid_t pid = live_daemon();
  fs::remove(pid_file());
  stop_daemon_quiet(paths_, ender, kShort);
  EXPECT_EQ(ender.asked, std::vector<uint32_t>{static_cast<uint32_t>(pid)});
  EXPECT_TRUE(ended(pid));
  EXPECT_FALSE(fs::exists(pid_file()));
  EXPECT_FALSE(fs::exists(stop_file()));

  heartbeat("4243", 20s);
  write_text(stop_file(), "");
  stop_daemon_quiet(paths_, ender, kShort);
  EXPECT_EQ(ender.asked.size(), 1u);
  EXPECT_FALSE(fs::exists(pid_file()));
  EXPECT_FALSE(fs::exists(stop_file()));
}

}  // namespace
}  // namespace tw
