// Daemons of a release before daemon.lock, recognised by daemon.pid alone:
// stand-ins are copies of the shell, so that the kernel shows them as
// processes of "our" program.
#include "core/daemon/pid_file_daemon.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/daemon/daemon_files.h"
#include "core/daemon/daemon_lock.h"
#include "platform/process.h"
#include "platform/process_status.h"
#include "support/eventually.h"
#include "support/test_support.h"

namespace tw {
namespace {

using namespace std::chrono_literals;
using test::write_text;

class PidFileDaemonTest : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(sb_.data());
    fs::create_directories(sb_.root() / "bin");
    install(program_);
    // Run as "PROGRAM daemon" in the data folder, the shell reads this script.
    write_text(sb_.data() / "daemon", "sleep 60\nexit 0\n");
  }

  void TearDown() override {
    for (pid_t pid : children_) {
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }

  // A copy of the shell at `at`, put in place by a rename as an upgrade
  // does.
  void install(const fs::path& at) {
    const fs::path fresh = at.string() + ".new";
    fs::copy_file(fs::canonical("/bin/sh"), fresh, fs::copy_options::overwrite_existing);
    fs::permissions(fresh, fs::perms::owner_all);
    fs::rename(fresh, at);
  }

  pid_t run(const fs::path& program, std::vector<std::string> args) {
    platform::ChildSpec spec;
    spec.program = program.native();
    spec.args = std::move(args);
    spec.cwd = sb_.data();
    auto pid = platform::spawn_detached(spec, platform::DetachedStreams::null);
    EXPECT_TRUE(pid) << pid.error().render();
    children_.push_back(*pid);
    // Started once the kernel shows its arguments.
    EXPECT_TRUE(test::eventually([&] {
      auto args = platform::process_arguments(*pid);
      return args && !args->empty();
    }));
    return *pid;
  }

  // daemon.pid holding `content`, written `age` ago.
  void heartbeat(const std::string& content, std::chrono::seconds age = 0s) {
    write_text(daemon_pid_path(sb_.data()), content);
    fs::last_write_time(daemon_pid_path(sb_.data()), fs::file_time_type::clock::now() - age);
  }

  std::optional<pid_t> found(const fs::path& program) {
    auto daemon = find_pid_file_daemon(sb_.data(), program);
    if (!daemon) return std::nullopt;
    return daemon->who.pid;
  }

  test::Sandbox sb_;
  fs::path program_ = sb_.root() / "bin" / "tarnwick";
  std::vector<pid_t> children_;
};

TEST_F(PidFileDaemonTest, AFreshPidFileNamingADaemonOfOurProgramIsADaemon) {
  const pid_t daemon = run(program_, {"daemon"});
  const std::string pid = std::to_string(daemon);
  struct Case {
    std::string content;
    std::chrono::seconds age;
    bool daemon;
  };
  for (const Case& c :
       {Case{pid, 0s, true}, Case{" +" + pid + "\r\n", 3s, true}, Case{pid, 14s, true},
        Case{pid, 16s, false}, Case{pid, -10s, false}, Case{"-" + pid, 0s, false},
        Case{pid + "x", 0s, false}, Case{"", 0s, false}}) {
    SCOPED_TRACE(testing::Message() << "'" << c.content << "' " << c.age.count() << " s");
    heartbeat(c.content, c.age);
    EXPECT_EQ(found(program_), c.daemon ? std::optional(daemon) : std::nullopt);
  }
  // Found through a link to the program too.
  fs::create_symlink(program_, sb_.root() / "link");
  heartbeat(pid);
  EXPECT_EQ(found(sb_.root() / "link"), daemon);
  // After an upgrade replaced the program file, the daemon still runs the old
  // one: the kernel shows its path marked deleted.
  install(program_);
  EXPECT_EQ(found(program_), daemon);

  // The probe shows it where no lock is held.
  const DaemonProbe probe = probe_daemon(sb_.data(), program_);
  EXPECT_TRUE(probe.held);
  EXPECT_TRUE(probe.lockless);
  EXPECT_TRUE(probe.ready);
  EXPECT_FALSE(probe.hung());
  EXPECT_EQ(probe.pid(), static_cast<uint32_t>(daemon));
  EXPECT_FALSE(probe_daemon(sb_.data(), std::nullopt).held);

  // Once it has ended, daemon.pid names no daemon.
  ::kill(-daemon, SIGKILL);
  ::waitpid(daemon, nullptr, 0);
  heartbeat(pid);
  EXPECT_EQ(found(program_), std::nullopt);
}

// A pid file never makes another process a daemon: another program, our
// program run for something else, or a program of the same name elsewhere.
TEST_F(PidFileDaemonTest, NoOtherProcessIsTakenForADaemon) {
  const fs::path elsewhere = sb_.root() / "other" / "tarnwick";
  fs::create_directories(elsewhere.parent_path());
  install(elsewhere);
  write_text(sb_.data() / "status", "sleep 60\nexit 0\n");
  const std::vector<pid_t> others = {
      run("sleep", {"60"}),
      run(program_, {"status"}),
      run(program_, {"daemon", "--now"}),
      run(elsewhere, {"daemon"}),
  };
  for (const pid_t pid : others) {
    SCOPED_TRACE(pid);
    heartbeat(std::to_string(pid));
    EXPECT_EQ(found(program_), std::nullopt);
    EXPECT_FALSE(probe_daemon(sb_.data(), program_).held);
  }
}

}  // namespace
}  // namespace tw
