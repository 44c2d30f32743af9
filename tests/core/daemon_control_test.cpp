// Starting and stopping through the control files, with short waits, a
// shell script in the daemon's place and a forced end the test controls.
#include "core/daemon_control.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>

#include "core/daemon_files.h"
#include "platform/files.h"
#include "support/test_support.h"

namespace tw {
namespace {

using namespace std::chrono_literals;
using test::read_text;
using test::write_text;

// A forced end that records the ids it was asked to end.
class FakeEnder : public platform::ProcessEnder {
 public:
  explicit FakeEnder(Result<platform::EndOutcome> outcome) : outcome_(std::move(outcome)) {}
  Result<platform::EndOutcome> end_group(uint32_t pid) override {
    asked.push_back(pid);
    return outcome_;
  }
  std::vector<uint32_t> asked;

 private:
  Result<platform::EndOutcome> outcome_;
};

const DaemonControlTimings kShort{3, 10ms, 5, 10ms, 4, 10ms};

class DaemonControlTest : public testing::Test {
 protected:
  void SetUp() override { fs::create_directories(sb_.data()); }

  void TearDown() override {
    // The script daemons end at once; reap them.
    for (pid_t pid : children_) ::waitpid(pid, nullptr, 0);
  }

  fs::path pid_file() const { return daemon_pid_path(sb_.data()); }
  fs::path stop_file() const { return daemon_stop_path(sb_.data()); }
  std::string log_path() const { return daemon_log_path(sb_.data()).string(); }

  // A heartbeat `age` old holding `content`.
  void heartbeat(const std::string& content, std::chrono::seconds age = 0s) {
    write_text(pid_file(), content);
    fs::last_write_time(pid_file(), fs::file_time_type::clock::now() - age);
  }

  // A stand-in daemon: notes what it was given, then writes its heartbeat.
  fs::path script_daemon() {
    const fs::path script = sb_.root() / "fake-daemon";
    test::write_script(
        script,
        "echo \"$*\" > args\npwd > cwd\nprintf %s \"${TARNWICK_HOME-unset}\" > home\n"
        "printf %s $$ > daemon.pid\n");
    return script;
  }
  // Remembers the script daemon's pid for reaping.
  void reap_later() {
    if (fs::exists(pid_file())) children_.push_back(std::stoi(read_text(pid_file())));
  }

  test::Sandbox sb_;
  VaultPaths paths_ = vault_paths(sb_.data());
  std::ostringstream out_;
  std::vector<pid_t> children_;
};

TEST_F(DaemonControlTest, StartWithALiveDaemonSaysSoAndWithBootSaysNothing) {
  heartbeat("4711");
  const Result<fs::path> nowhere = fs::path("/no/such/program");
  ASSERT_TRUE(start_daemon(paths_, nowhere, false, out_, kShort));
  EXPECT_EQ(out_.str(), "○ 守护进程已在运行 (pid 4711)\n");
  std::ostringstream boot;
  ASSERT_TRUE(start_daemon(paths_, nowhere, true, boot, kShort));
  EXPECT_EQ(boot.str(), "");
  EXPECT_EQ(read_text(pid_file()), "4711");
}

TEST_F(DaemonControlTest, StartReplacesAStaleHeartbeatAndWaitsForTheNewOne) {
  heartbeat("4711", 20s);
  ASSERT_TRUE(start_daemon(paths_, script_daemon(), false, out_, kShort));
  reap_later();
  EXPECT_EQ(out_.str(), "✔ 守护进程已启动(日志:" + log_path() + ")\n");
  EXPECT_NE(read_text(pid_file()), "4711");
  EXPECT_EQ(read_text(sb_.data() / "args"), "daemon\n");
  EXPECT_EQ(read_text(sb_.data() / "cwd"), fs::canonical(sb_.data()).string() + "\n");
  EXPECT_EQ(read_text(sb_.data() / "home"), sb_.data().string());
}

TEST_F(DaemonControlTest, ARelativeDataFolderReachesTheDaemonAsAnAbsolutePath) {
  const fs::path saved = fs::current_path();
  fs::current_path(sb_.root());
  sb_.env().set("TARNWICK_HOME", "data");
  Status started = start_daemon(vault_paths("data"), script_daemon(), false, out_, kShort);
  fs::current_path(saved);
  ASSERT_TRUE(started) << started.error().render();
  reap_later();
  EXPECT_EQ(read_text(sb_.data() / "home"), sb_.data().string());
  EXPECT_EQ(out_.str(), "✔ 守护进程已启动(日志:data/daemon.log)\n");
}

TEST_F(DaemonControlTest, WithoutTheVariableTheEnvironmentIsPassedUnchanged) {
  sb_.env().unset("TARNWICK_HOME");
  ASSERT_TRUE(start_daemon(paths_, script_daemon(), false, out_, kShort));
  reap_later();
  EXPECT_EQ(read_text(sb_.data() / "home"), "unset");
}

TEST_F(DaemonControlTest, ADaemonWithoutHeartbeatTimesOut) {
  const fs::path silent = sb_.root() / "silent";
  test::write_script(silent, "exit 0\n");
  Status r = start_daemon(paths_, silent, false, out_, kShort);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().render(), "守护进程未能在 3 秒内就绪(查看 " + log_path() + ")");
  EXPECT_EQ(out_.str(), "");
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

TEST_F(DaemonControlTest, StopWithAResponsiveDaemon) {
  heartbeat("4242");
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
  EXPECT_EQ(out_.str(), "✔ 守护进程已停止 (pid 4242)\n");
  EXPECT_TRUE(ender.asked.empty());
}

TEST_F(DaemonControlTest, AnUnresponsiveDaemonIsEndedByForce) {
  heartbeat("+4242\n");
  FakeEnder ender(platform::EndOutcome{true, {}});
  ASSERT_TRUE(stop_daemon(paths_, ender, out_, kShort));
  EXPECT_EQ(out_.str(), "✔ 守护进程已强制停止 (pid 4242)\n");
  EXPECT_EQ(ender.asked, std::vector<uint32_t>{4242});
  EXPECT_FALSE(fs::exists(pid_file()));
  EXPECT_FALSE(fs::exists(stop_file()));
}

TEST_F(DaemonControlTest, AFailedForcedEndKeepsTheFlagAndGivesTheReason) {
  heartbeat("4242");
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
    ASSERT_FALSE(r) << content;
    EXPECT_EQ(r.error().render(),
              std::string("强制停止失败: pid ") + content + " 不是可结束的进程号,未发送信号");
    EXPECT_EQ(out.str(), "");
    EXPECT_TRUE(fs::exists(stop_file()));
  }
}

TEST_F(DaemonControlTest, TheQuietStopWaitsLessAndIgnoresTheOutcome) {
  FakeEnder ender(platform::EndOutcome{false, "refused"});
  stop_daemon_quiet(paths_, ender, kShort);  // nothing there
  EXPECT_TRUE(ender.asked.empty());

  heartbeat("4242");
  stop_daemon_quiet(paths_, ender, kShort);
  EXPECT_EQ(ender.asked, std::vector<uint32_t>{4242});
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
