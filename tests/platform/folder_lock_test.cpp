// The advisory lock of a folder: taken once, seen by probes that never wait,
// released however its holder ends, never lost to a probe, and kept whatever
// happens to the folder's files.
#include "platform/folder_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/files.h"
#include "platform/process.h"
#include "support/eventually.h"
#include "support/test_support.h"

namespace tw::platform {
namespace {

using namespace std::chrono_literals;
using test::write_text;
namespace fs = std::filesystem;

using test::eventually;

class FolderLockTest : public testing::Test {
 protected:
  fs::path folder() const { return dir_.path(); }
  bool held() {
    auto h = folder_lock_is_held(folder());
    EXPECT_TRUE(h) << h.error().render();
    return h && *h;
  }
  test::TempDir dir_;
};

TEST_F(FolderLockTest, OneHolderAtATimeSeenByProbesAndFreeOnceDropped) {
  EXPECT_FALSE(held());
  {
    auto lock = FolderLock::try_take(folder(), 0ms);
    ASSERT_TRUE(lock) << lock.error().render();
    ASSERT_TRUE(lock->has_value());
    EXPECT_TRUE(held());
    // Another taker in this very process is turned away: the lock belongs
    // to the open folder, not to the process.
    auto second = FolderLock::try_take(folder(), 50ms);
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->has_value());
    EXPECT_TRUE(held());
  }
  EXPECT_FALSE(held());
  auto again = FolderLock::try_take(folder(), 0ms);
  ASSERT_TRUE(again && again->has_value());
}

TEST_F(FolderLockTest, TheKernelReleasesTheLockOfAKilledHolder) {
  ChildSpec spec{"flock", {"-x", folder().string(), "sleep", "60"}, {}, {}, {}};
  auto child = spawn_detached(spec, DetachedStreams::null);
  ASSERT_TRUE(child) << child.error().render();
  ASSERT_TRUE(eventually([&] { return held(); }));
  ::kill(-*child, SIGKILL);
  ::waitpid(*child, nullptr, 0);
  EXPECT_TRUE(eventually([&] { return !held(); }));
}

TEST_F(FolderLockTest, ProbesNeverTurnATakerAway) {
  std::atomic<bool> done = false;
  std::vector<std::thread> probers;
  for (int i = 0; i < 2; ++i) {
    probers.emplace_back([&] {
      while (!done) (void)folder_lock_is_held(folder());
    });
  }
  for (int i = 0; i < 100; ++i) {
    auto lock = FolderLock::try_take(folder(), 5s);
    ASSERT_TRUE(lock) << lock.error().render();
    EXPECT_TRUE(lock->has_value()) << "attempt " << i;
  }
  done = true;
  for (std::thread& t : probers) t.join();
}

// Files of the folder removed or replaced never free it.
TEST_F(FolderLockTest, TheLockOutlivesTheFolderFiles) {
  write_text(folder() / "daemon.lock", "a record\n");
  auto lock = FolderLock::try_take(folder(), 0ms);
  ASSERT_TRUE(lock && lock->has_value());
  fs::remove(folder() / "daemon.lock");
  EXPECT_TRUE(held());
  write_text(folder() / "copy", "a copy\n");
  fs::rename(folder() / "copy", folder() / "daemon.lock");
  EXPECT_TRUE(held());
  auto second = FolderLock::try_take(folder(), 50ms);
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->has_value());
}

// A folder moved away or deleted, with or without another put in its place
// (a backup restored, a folder made again): the path leads elsewhere, and
// what is written through the lock's own path still goes to the folder
// locked, or nowhere once that is deleted.
TEST_F(FolderLockTest, ThePathLeadsToTheLockedFolderUntilItIsMovedOrDeleted) {
  struct Case {
    const char* change;
    bool moved;     // else deleted
    bool replaced;  // another folder at the path afterwards
  };
  for (const Case c : {Case{"moved away", true, false}, Case{"moved away, copy back", true, true},
                       Case{"deleted", false, false}, Case{"deleted, made again", false, true}}) {
    SCOPED_TRACE(c.change);
    const fs::path data = folder() / "data";
    const fs::path aside = folder() / "data.old";
    fs::remove_all(data);
    fs::remove_all(aside);
    fs::create_directory(data);
    write_text(data / "record", "locked\n");
    auto lock = FolderLock::try_take(data, 0ms);
    ASSERT_TRUE(lock && lock->has_value());
    const FolderLock& held = **lock;
    auto at = held.is_at(data);
    ASSERT_TRUE(at) << at.error().render();
    EXPECT_TRUE(*at);
    EXPECT_EQ(test::read_text(held.reach() / "record"), "locked\n");

    if (c.moved) {
      fs::rename(data, aside);
      if (c.replaced) fs::copy(aside, data, fs::copy_options::recursive);
    } else {
      fs::remove_all(data);
      if (c.replaced) fs::create_directory(data);
    }
    at = held.is_at(data);
    ASSERT_TRUE(at) << at.error().render();
    EXPECT_FALSE(*at);
    if (c.moved) {
      at = held.is_at(aside);
      ASSERT_TRUE(at);
      EXPECT_TRUE(*at);
    }
    const bool written = static_cast<bool>(write_file(held.reach() / "beat", "beat\n"));
    EXPECT_EQ(written, c.moved);
    if (c.moved) {
      EXPECT_EQ(test::read_text(aside / "beat"), "beat\n");
    }
    EXPECT_FALSE(fs::exists(data / "beat"));
  }
}

TEST_F(FolderLockTest, AMissingFolderIsFreeAndAFileIsAnError) {
  auto missing = folder_lock_is_held(folder() / "missing");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);
  EXPECT_FALSE(FolderLock::try_take(folder() / "missing", 0ms));
  write_text(folder() / "file", "");
  EXPECT_FALSE(folder_lock_is_held(folder() / "file"));
  EXPECT_FALSE(FolderLock::try_take(folder() / "file", 0ms));
}

}  // namespace
}  // namespace tw::platform
