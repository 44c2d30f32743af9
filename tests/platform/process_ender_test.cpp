// The forced end of a process group, tried on real processes of the test:
// only a group leader running the expected program is ever signalled.
#include "platform/process_ender.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <fstream>
#include <string>
#include <thread>

#include "platform/files.h"
#include "platform/process.h"
#include "support/eventually.h"
#include "support/test_support.h"

namespace tw::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The program a path resolves to, as /proc/N/exe names it.
fs::path real_program(const std::string& name) {
  // Resolves the name through PATH, then canonicalises it. Both results are dereferenced
  // unchecked, so the program must exist.
  return *canonical(*resolve_program(name));
}

// True once `pid` has no running process: gone, or a zombie nobody reaped.
bool ended(pid_t pid) {
  // A missing or unreadable stat file counts as ended. The command name in parentheses may itself
  // contain ')', so the last ')' is taken. The state letter sits two characters after it, and 'Z'
  // means a zombie.
  return test::eventually([&] {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!stat || !std::getline(stat, line)) return true;
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
  });
}

// A child of the test, killed and reaped at the end whatever happened.
class Child {
 public:
  explicit Child(pid_t pid) : pid_(pid) {}
  // Runs on every exit path, including failed assertions, so no sleeper outlives the test.
  ~Child() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  pid_t pid() const { return pid_; }
  uint32_t id() const { return static_cast<uint32_t>(pid_); }

 private:
  pid_t pid_;
};

ChildSpec sleeper() {
  // Fields in order: program, arguments, then three empty fields.
  return ChildSpec{"sleep", {"30"}, {}, {}, {}};
}

TEST(ProcessEnder, IdsOutsideTheSafeRangeAreRefusedWithoutASignal) {
  OwnProgramEnder ender;
  // Zero and one are refused, as are values above INT32_MAX, which do not fit a pid_t. 4294967295
  // would become -1 as a pid_t, and kill treats that as every process it may signal.
  for (uint32_t pid : {0u, 1u, static_cast<uint32_t>(INT32_MAX) + 1u, 4294967295u}) {
    auto outcome = ender.end_group(pid, "/");
    ASSERT_TRUE(outcome) << pid;
    EXPECT_FALSE(outcome->ended) << pid;
    EXPECT_EQ(outcome->reason, "pid " + std::to_string(pid) + " 不是可结束的进程号,未发送信号");
  }
}

TEST(ProcessEnder, NeverItself) {
  OwnProgramEnder ender;
  const auto self = static_cast<uint32_t>(::getpid());
  auto outcome = ender.end_group(self, "/");
  ASSERT_TRUE(outcome);
  EXPECT_FALSE(outcome->ended);
  EXPECT_EQ(outcome->reason, "进程 " + std::to_string(self) + " 是本进程自己,未发送信号");
}

TEST(ProcessEnder, AProcessOfAnotherProgramIsRefusedAndLivesOn) {
  auto pid = spawn_detached(sleeper(), DetachedStreams::null);
  ASSERT_TRUE(pid) << pid.error().render();
  Child child(*pid);
  // The default ender expects this test's own program. The reason names sleep's canonical path,
  // and kill with signal 0 confirms the child still lives.
  OwnProgramEnder ender;  // this test program is not sleep
  auto outcome = ender.end_group(child.id(), "/");
  ASSERT_TRUE(outcome);
  EXPECT_FALSE(outcome->ended);
  EXPECT_NE(outcome->reason.find("运行的是 " + real_program("sleep").string()), std::string::npos)
      << outcome->reason;
  EXPECT_EQ(::kill(child.pid(), 0), 0);
}

TEST(ProcessEnder, AProcessThatDoesNotLeadItsGroupIsRefused) {
  // The child stays in the test's process group, so it leads none. The ender is built for sleep,
  // so only the group-leader check can refuse it.
  auto pid = test::start_child("sleep", {"30"});  // stays in the test's group
  ASSERT_TRUE(pid) << pid.error().render();
  Child child(*pid);
  OwnProgramEnder ender(real_program("sleep"));
  auto outcome = ender.end_group(child.id(), "/");
  ASSERT_TRUE(outcome);
  EXPECT_FALSE(outcome->ended);
  EXPECT_EQ(outcome->reason,
            "进程 " + std::to_string(child.pid()) + " 不是自己进程组的组长,未发送信号");
  EXPECT_EQ(::kill(child.pid(), 0), 0);
}

TEST(ProcessEnder, AGoneProcessGivesTheSystemsReason) {
  auto pid = spawn_detached(ChildSpec{"true", {}, {}, {}, {}}, DetachedStreams::null);
  ASSERT_TRUE(pid);
  // The child is reaped before the call, so its pid names no process and the reason is the
  // system's text for that error.
  ASSERT_EQ(::waitpid(*pid, nullptr, 0), *pid);
  OwnProgramEnder ender(real_program("true"));
  auto outcome = ender.end_group(static_cast<uint32_t>(*pid), "/");
  ASSERT_TRUE(outcome);
  EXPECT_FALSE(outcome->ended);
  EXPECT_EQ(outcome->reason, "No such process");
}

TEST(ProcessEnder, OurProgramWorkingInAnotherFolderIsRefusedAndLivesOn) {
  test::TempDir dir;
  ChildSpec shell;
  shell.program = "/bin/sh";
  shell.args = {"-c", "sleep 30"};
  shell.cwd = dir.path();
  auto pid = spawn_detached(shell, DetachedStreams::null);
  ASSERT_TRUE(pid);
  Child child(*pid);
  // Refused for its folder only once it runs the program itself.
  ASSERT_TRUE(test::eventually([&] {
    std::error_code ec;
    return fs::read_symlink("/proc/" + std::to_string(*pid) + "/exe", ec) ==
           real_program("/bin/sh");
  }));
  OwnProgramEnder ender(real_program("/bin/sh"));
  auto outcome = ender.end_group(child.id(), "/somewhere/else");
  ASSERT_TRUE(outcome);
  EXPECT_FALSE(outcome->ended);
  EXPECT_EQ(outcome->reason, "进程 " + std::to_string(child.pid()) +
                                 " 不在数据目录 /somewhere/else 中工作,未发送信号");
  EXPECT_EQ(::kill(child.pid(), 0), 0);
}

TEST(ProcessEnder, OurOwnProgramLeadingItsGroupIsKilledWithItsWholeGroup) {
  test::TempDir dir;
  const fs::path inner = dir / "inner.pid";
  ChildSpec shell;
  shell.program = "/bin/sh";
  // The shell backgrounds sleep, writes its pid, then waits. sleep is the grandchild and shares
  // the shell's group.
  shell.args = {"-c", "sleep 30 & echo $! > '" + inner.string() + "'; wait"};
  shell.cwd = dir.path();
  auto pid = spawn_detached(shell, DetachedStreams::null);
  ASSERT_TRUE(pid);
  Child child(*pid);
  std::string inner_text;
  ASSERT_TRUE(test::eventually([&] {
    inner_text = fs::exists(inner) ? test::read_text(inner) : "";
    // The trailing newline shows echo finished, so stoi reads a whole pid.
    return !inner_text.empty() && inner_text.back() == '\n';
  }));
  const pid_t grandchild = std::stoi(inner_text);

  OwnProgramEnder ender(real_program("/bin/sh"));
  // The canonical path is passed so it compares with the child's resolved working folder.
  auto outcome = ender.end_group(child.id(), fs::canonical(dir.path()));
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(outcome->ended) << outcome->reason;
  int status = 0;
  ASSERT_EQ(::waitpid(child.pid(), &status, 0), child.pid());
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  // The grandchild is not the test's child and may stay a zombie, which ended accepts.
  EXPECT_TRUE(ended(grandchild));
}

}  // namespace
}  // namespace tw::platform
