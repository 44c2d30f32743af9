// The advisory file lock: taken once, seen by probes that never wait,
// released however its holder ends, and never lost to a probe.
#include "platform/file_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/process.h"
#include "support/eventually.h"
#include "support/test_support.h"

namespace tw::platform {
namespace {

using namespace std::chrono_literals;
using test::read_text;
using test::write_text;
namespace fs = std::filesystem;

using test::eventually;

// Each test gets its own temporary folder, with daemon.lock inside it as the lock path.
class FileLockTest : public testing::Test {
 protected:
  fs::path lock_file() const { return dir_ / "daemon.lock"; }
  // A failed probe fails the test and counts as not held, so true means the probe worked and found
  // a holder.
  bool held() {
    auto h = lock_is_held(lock_file());
    EXPECT_TRUE(h) << h.error().render();
    return h && *h;
  }
  test::TempDir dir_;
};

TEST_F(FileLockTest, OneHolderAtATimeSeenByProbesAndFreeOnceDropped) {
  // A lock file that does not exist yet probes as free, not as an error.
  EXPECT_FALSE(held());  // no file yet
  {
    // The result is an error, or an optional that is empty when another holder has the lock; a
    // zero wait makes one attempt.
    auto lock = ExclusiveFileLock::try_take(lock_file(), 0ms);
    ASSERT_TRUE(lock) << lock.error().render();
    ASSERT_TRUE(lock->has_value());
    EXPECT_TRUE(held());
    // Another taker in this very process is turned away: the lock belongs
    // to the open file, not to the process.
    auto second = ExclusiveFileLock::try_take(lock_file(), 50ms);
    // After its 50 ms wait the second taker gets success with no lock, not an error.
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->has_value());
    EXPECT_TRUE(held());
  }
  // Leaving the scope destroys the lock, and probes see the file free again.
  EXPECT_FALSE(held());
  auto again = ExclusiveFileLock::try_take(lock_file(), 0ms);
  ASSERT_TRUE(again && again->has_value());
}

TEST_F(FileLockTest, TheKernelReleasesTheLockOfAKilledHolder) {
  // The flock program holds the lock from a separate process while sleep runs; held() turns true
  // once it has it.
  ChildSpec spec{"flock", {"-x", lock_file().string(), "sleep", "60"}, {}, {}, {}};
  auto child = spawn_detached(spec, DetachedStreams::null);
  ASSERT_TRUE(child) << child.error().render();
  ASSERT_TRUE(eventually([&] { return held(); }));
  ::kill(-*child, SIGKILL);
  ::waitpid(*child, nullptr, 0);
  // After SIGKILL to the child's process group (negative pid) and reaping it, the lock is gone
  // without any cleanup by its holder.
  EXPECT_TRUE(eventually([&] { return !held(); }));
}

TEST_F(FileLockTest, ProbesNeverTurnATakerAway) {
  // Two threads probe in a tight loop while 100 takes run, each allowed a 5 s wait; every take
  // must get the lock, so probing must never keep a taker out.
  std::atomic<bool> done = false;
  std::vector<std::thread> probers;
  for (int i = 0; i < 2; ++i) {
    probers.emplace_back([&] {
      while (!done) (void)lock_is_held(lock_file());
    });
  }
  for (int i = 0; i < 100; ++i) {
    auto lock = ExclusiveFileLock::try_take(lock_file(), 5s);
    ASSERT_TRUE(lock) << lock.error().render();
    EXPECT_TRUE(lock->has_value()) << "attempt " << i;
  }
  done = true;
  for (std::thread& t : probers) t.join();
}

TEST_F(FileLockTest, RewriteReplacesTheContentOfTheLockedFile) {
  // The old content is longer than the new records, so rewrite must also drop the old tail, not
  // just write over the start.
  write_text(lock_file(), "an older and much longer record\n");
  auto lock = ExclusiveFileLock::try_take(lock_file(), 0ms);
  ASSERT_TRUE(lock && lock->has_value());
  ASSERT_TRUE((*lock)->rewrite("4711 new\n"));
  EXPECT_EQ(read_text(lock_file()), "4711 new\n");
  ASSERT_TRUE((*lock)->rewrite("4711 next\n"));
  EXPECT_EQ(read_text(lock_file()), "4711 next\n");
  // Rewriting does not give up the lock.
  EXPECT_TRUE(held());
}

TEST_F(FileLockTest, AFolderOrALinkInItsPlaceIsAnError) {
  // A folder at the lock path makes both the probe and the take fail.
  fs::create_directory(lock_file());
  EXPECT_FALSE(lock_is_held(lock_file()));
  EXPECT_FALSE(ExclusiveFileLock::try_take(lock_file(), 0ms));
  fs::remove(lock_file());
  write_text(dir_ / "elsewhere", "");
  // A link at the path is refused even though it leads to a plain file, and the error names the
  // path.
  fs::create_symlink(dir_ / "elsewhere", lock_file());
  auto probe = lock_is_held(lock_file());
  ASSERT_FALSE(probe);
  EXPECT_EQ(probe.error().render(), lock_file().string() + " 是符号链接");
  EXPECT_FALSE(ExclusiveFileLock::try_take(lock_file(), 0ms));
}

// The folder's own lock: files of the folder removed or replaced never free
// it, and the file lock knows when its name no longer leads to it.
TEST_F(FileLockTest, AFolderLockOutlivesItsFilesAndAFileLockKnowsItsName) {
  auto folder_held = [&] {
    auto h = folder_lock_is_held(dir_.path());
    EXPECT_TRUE(h) << h.error().render();
    return h && *h;
  };
  EXPECT_FALSE(folder_held());
  // The folder's lock is separate from the lock on the file inside it; both are taken here.
  auto folder = ExclusiveFileLock::try_take_folder(dir_.path(), 0ms);
  ASSERT_TRUE(folder) << folder.error().render();
  ASSERT_TRUE(folder->has_value());
  auto file = ExclusiveFileLock::try_take(lock_file(), 0ms);
  ASSERT_TRUE(file && file->has_value());
  // held_at tells whether the path still names the very file this lock holds.
  EXPECT_TRUE((*file)->held_at(lock_file()));

  // Removing the lock file leaves the folder lock held, while the file lock no longer matches its
  // name.
  fs::remove(lock_file());
  EXPECT_TRUE(folder_held());
  EXPECT_FALSE((*file)->held_at(lock_file()));
  write_text(dir_ / "copy", "a copy\n");
  // A new file renamed into place is another file: the old lock does not hold it and a probe finds
  // it free.
  fs::rename(dir_ / "copy", lock_file());
  EXPECT_FALSE((*file)->held_at(lock_file()));
  EXPECT_FALSE(held());
  EXPECT_TRUE(folder_held());
  // A second taker of the folder lock is turned away while the first holds it.
  auto second = ExclusiveFileLock::try_take_folder(dir_.path(), 50ms);
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->has_value());

  // Resetting the optional drops the folder lock.
  folder->reset();
  EXPECT_FALSE(folder_held());
  // A missing folder probes as free, not as an error.
  auto missing = folder_lock_is_held(dir_ / "missing");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);
  EXPECT_FALSE(folder_lock_is_held(lock_file()));  // a file is no folder
  // Taking a folder lock on a regular file fails as well.
  EXPECT_FALSE(ExclusiveFileLock::try_take_folder(lock_file(), 0ms));
}

}  // namespace
}  // namespace tw::platform
