// What the kernel tells about another process: whether it still runs, and
// its arguments as given.
#include "platform/process_status.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.h"
#include "support/eventually.h"
#include "support/test_support.h"

namespace tw::platform {
namespace {

// The state letter of process `pid` in /proc/PID/stat.
char state_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  const size_t close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() ? '?' : line[close + 2];
}

// A child that waits, stopped and resumed as Ctrl-Z and `fg` do, then ended:
// stopped, it still runs (it goes on when resumed); ended, it does not,
// reaped or not.
TEST(ProcessStatus, AChildRunsWhileStoppedAndNoLongerOnceEnded) {
  auto child = test::start_child("sleep", {"600"});
  ASSERT_TRUE(child) << child.error().render();
  const pid_t pid = *child;
  // Ended however the test ends.
  struct Ender {
    pid_t pid;
    ~Ender() {
      if (pid <= 0) return;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  } ender{pid};
  std::optional<ProcessIdentity> who;
  ASSERT_TRUE(test::eventually([&] { return (who = running_identity(pid)).has_value(); }));

  EXPECT_TRUE(is_running(*who));
  ASSERT_EQ(::kill(pid, SIGSTOP), 0);
  ASSERT_TRUE(test::eventually([&] { return state_of(pid) == 'T'; }));
  EXPECT_TRUE(is_running(*who));
  // Another start time is another process, stopped or not.
  EXPECT_FALSE(is_running(ProcessIdentity{pid, who->start_ticks + 1}));

  ASSERT_EQ(::kill(pid, SIGCONT), 0);
  ASSERT_TRUE(test::eventually([&] { return state_of(pid) != 'T'; }));
  EXPECT_TRUE(is_running(*who));

  // Ended but not reaped yet (a zombie), then reaped.
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  ASSERT_TRUE(test::eventually([&] { return state_of(pid) == 'Z'; }));
  EXPECT_FALSE(is_running(*who));
  ASSERT_TRUE(test::reap(pid));
  ender.pid = -1;
  EXPECT_FALSE(is_running(*who));
}

// A process works in the folder it was started in until that folder is
// moved away or deleted: a folder put in its place is another one.
TEST(ProcessStatus, AProcessWorksInItsFolderUntilItIsMovedOrDeleted) {
  for (const bool moved : {true, false}) {
    SCOPED_TRACE(moved ? "moved away" : "deleted");
    test::TempDir dir;
    const std::filesystem::path data = dir.path() / "data";
    const std::filesystem::path aside = dir.path() / "data.old";
    std::filesystem::create_directory(data);
    auto child = spawn_detached({"sleep", {"600"}, data, {}, {}}, DetachedStreams::null);
    ASSERT_TRUE(child) << child.error().render();
    struct Ender {
      pid_t pid;
      ~Ender() {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
      }
    } ender{*child};
    const std::filesystem::path folder = std::filesystem::canonical(data);
    ASSERT_TRUE(test::eventually([&] { return works_in(*child, folder); }));
    EXPECT_FALSE(works_in(*child, folder.parent_path()));

    if (moved) {
      std::filesystem::rename(data, aside);
      EXPECT_TRUE(works_in(*child, std::filesystem::canonical(aside)));
    } else {
      std::filesystem::remove(data);
    }
    std::filesystem::create_directory(data);
    EXPECT_FALSE(works_in(*child, folder));
  }
}

TEST(ProcessStatus, ThisProcessRuns) {
  EXPECT_TRUE(is_running(own_identity()));
  EXPECT_FALSE(is_running(ProcessIdentity{}));
}

}  // namespace
}  // namespace tw::platform
