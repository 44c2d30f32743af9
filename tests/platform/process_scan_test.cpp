// The scan for processes by program file name, tried only on processes the
// test starts from a copy of `sleep` under a name nothing else can have.
#include "platform/process_scan.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "platform/environment.h"
#include "platform/files.h"
#include "platform/process.h"
#include "support/test_support.h"

namespace tw::platform {
namespace {

namespace fs = std::filesystem;

// A started copy of `sleep`, killed and reaped at the end whatever happened.
class NamedSleeper {
 public:
  NamedSleeper(const fs::path& dir, const std::string& name) {
    const fs::path copy = dir / name;
    fs::copy_file(*canonical(*resolve_program("sleep")), copy);
    fs::permissions(copy, fs::perms::owner_all);
    auto pid = test::start_child(copy.string(), {"30"});
    EXPECT_TRUE(pid);
    pid_ = pid ? *pid : -1;
  }
  ~NamedSleeper() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  NamedSleeper(const NamedSleeper&) = delete;
  NamedSleeper& operator=(const NamedSleeper&) = delete;
  pid_t pid() const { return pid_; }

  // Waits for the end of the process and tells whether SIGKILL ended it.
  bool reaped_by_kill() {
    int status = 0;
    if (::waitpid(pid_, &status, 0) != pid_) return false;
    pid_ = -1;
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }

 private:
  pid_t pid_ = -1;
};

bool holds(const std::vector<pid_t>& pids, pid_t pid) {
  return std::find(pids.begin(), pids.end(), pid) != pids.end();
}

// The copy's /proc/PID/exe appears once exec has happened; posix_spawn
// returns after it.
TEST(ProcessScan, FindsOnlyExactProgramFileNames) {
  test::TempDir dir;
  const std::string name = "tw-scan-" + random_hex(6);
  NamedSleeper exact(dir.path(), name);
  NamedSleeper longer(dir.path(), name + "-gui");
  ASSERT_GT(exact.pid(), 0);
  ASSERT_GT(longer.pid(), 0);

  const std::vector<pid_t> found = find_user_processes({name});
  EXPECT_TRUE(holds(found, exact.pid()));
  EXPECT_FALSE(holds(found, longer.pid()));
  EXPECT_FALSE(holds(found, ::getpid()));

  const std::vector<pid_t> both = find_user_processes({name, name + "-gui"});
  EXPECT_TRUE(holds(both, exact.pid()));
  EXPECT_TRUE(holds(both, longer.pid()));
  EXPECT_TRUE(find_user_processes({name.substr(0, name.size() - 1)}).empty());
}

TEST(ProcessScan, NeverFindsItself) {
  auto self = self_exe_path();
  ASSERT_TRUE(self);
  // Only looked for: other test processes may run the same program.
  EXPECT_FALSE(holds(find_user_processes({self->filename().string()}), ::getpid()));
}

TEST(ProcessScan, KillEndsTheMatchingProcessesOnly) {
  test::TempDir dir;
  const std::string name = "tw-kill-" + random_hex(6);
  NamedSleeper target(dir.path(), name);
  NamedSleeper bystander(dir.path(), name + "x");
  ASSERT_GT(target.pid(), 0);
  EXPECT_EQ(kill_user_processes({name}), 1u);
  EXPECT_TRUE(target.reaped_by_kill());
  EXPECT_TRUE(::kill(bystander.pid(), 0) == 0);
  EXPECT_EQ(kill_user_processes({"tw-none-" + random_hex(6)}), 0u);
}

}  // namespace
}  // namespace tw::platform
