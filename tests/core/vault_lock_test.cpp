#include "core/vault_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"

namespace tw {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

// Short waits keep the refusing cases fast; the stale age stays the real one.
const LockTimings kShort{.retry = 10ms, .wait = 300ms, .stale = 60s};

int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Sets the modification time of `path` to `offset` seconds from now, to the
// nanosecond: whole seconds would make a 59 s old file up to 60 s old.
void age_file(const fs::path& path, int64_t offset) {
  struct timespec times[2];
  ASSERT_EQ(::clock_gettime(CLOCK_REALTIME, &times[1]), 0);
  times[1].tv_sec += static_cast<time_t>(offset);
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

std::string timeout_message(const fs::path& root) {
  return "等待 vault 写锁超时(另一进程持有超过 10s: " + (root / "lock").string() + ")";
}

std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(VaultLockTest, HoldsATokenAndRemovesItsFileWhenDropped) {
  TempDir tmp;
  std::string first;
  {
    auto lock = lock_vault(tmp.path(), kShort);
    ASSERT_TRUE(lock.ok()) << lock.error().render();
    EXPECT_EQ(lock->path(), tmp / "lock");
    first = test::read_text(tmp / "lock");
    EXPECT_GE(first.size(), 16u);
  }
  EXPECT_FALSE(fs::exists(tmp / "lock"));
  auto again = lock_vault(tmp.path(), kShort);
  ASSERT_TRUE(again.ok()) << again.error().render();
  EXPECT_NE(test::read_text(tmp / "lock"), first);
}

TEST(VaultLockTest, AWaiterKeepsWaitingForALiveHolderUntilItsLockIsStale) {
  TempDir tmp;
  auto held = lock_vault(tmp.path(), kShort);
  ASSERT_TRUE(held.ok()) << held.error().render();
  const std::string token = test::read_text(tmp / "lock");

  // The holder (this process) runs: the waiter goes on past its 300 ms wait
  // and takes over only when the lock grows stale.
  const LockTimings short_stale{.retry = 10ms, .wait = 300ms, .stale = 2s};
  const auto start = std::chrono::steady_clock::now();
  auto second = lock_vault(tmp.path(), short_stale);
  ASSERT_TRUE(second.ok()) << second.error().render();
  EXPECT_GE(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_NE(test::read_text(tmp / "lock"), token);
}

TEST(VaultLockTest, ALockWhoseHolderIsGoneIsTakenOverAtOnce) {
  TempDir tmp;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto lock = lock_vault(tmp.path(), kShort);
    // Ends without releasing, as a killed recording would.
    ::_exit(lock.ok() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_TRUE(fs::exists(tmp / "lock"));
  EXPECT_NE(test::read_text(tmp / "lock").find(" " + std::to_string(child) + " "),
            std::string::npos);
  auto lock = lock_vault(tmp.path(), kShort);
  ASSERT_TRUE(lock.ok()) << lock.error().render();

  // A live process that reused the id is told apart by its start time.
  TempDir other;
  test::write_text(other / "lock", "abc " + std::to_string(::getpid()) + " 1");
  EXPECT_TRUE(lock_vault(other.path(), kShort).ok());
}

TEST(VaultLockTest, ADanglingLinkInPlaceOfTheLockIsNamed) {
  TempDir tmp;
  fs::create_symlink(tmp / "nowhere", tmp / "lock");
  const auto start = std::chrono::steady_clock::now();
  auto lock = lock_vault(tmp.path());
  ASSERT_FALSE(lock.ok());
  EXPECT_EQ(lock.error().render(),
            "vault 写锁 " + (tmp / "lock").string() + " 是符号链接,不是本程序的锁(删除它即可)");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(VaultLockTest, WaitsForAnotherProcessToRelease) {
  TempDir tmp;
  const fs::path marker = tmp / "released";
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    int code = 1;
    {
      auto lock = lock_vault(tmp.path());
      if (lock.ok()) {
        (void)!::write(ready[1], "x", 1);
        ::usleep(300 * 1000);
        // Written while still holding, so the parent can only see it if it
        // waited for the release.
        const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        code = fd >= 0 ? 0 : 2;
        if (fd >= 0) ::close(fd);
      }
    }
    ::_exit(code);
  }
  ::close(ready[1]);
  char byte = 0;
  ssize_t n;
  while ((n = ::read(ready[0], &byte, 1)) < 0 && errno == EINTR) {
  }
  ::close(ready[0]);
  ASSERT_EQ(n, 1) << "the child could not take the lock";

  auto lock = lock_vault(tmp.path());
  const bool marker_seen = fs::exists(marker);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(lock.ok()) << lock.error().render();
  EXPECT_TRUE(marker_seen) << "the lock was taken while the child held it";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A lock file left behind by a process that died: taken over only when it
// is more than 60 s old by its modification time.
TEST(VaultLockTest, TakesOverOnlyAStaleLock) {
  struct AgeCase {
    int64_t offset;
    bool taken;
  };
  const std::vector<AgeCase> cases = {
      {-61, true},    {-3600, true}, {-59, false},
      {0, false},     {3600, false},  // a modification time in the future is never stale
      {86400, false},
  };
  for (const AgeCase& c : cases) {
    SCOPED_TRACE(c.offset);
    TempDir tmp;
    test::write_text(tmp / "lock", "left-behind");
    age_file(tmp / "lock", c.offset);
    auto lock = lock_vault(tmp.path(), kShort);
    if (c.taken) {
      ASSERT_TRUE(lock.ok()) << lock.error().render();
      EXPECT_NE(test::read_text(tmp / "lock"), "left-behind");
      // Nothing of the old lock stays behind.
      EXPECT_EQ(entries(tmp.path()), std::vector<std::string>{"lock"});
    } else {
      ASSERT_FALSE(lock.ok());
      EXPECT_EQ(lock.error().render(), timeout_message(tmp.path()));
      EXPECT_EQ(test::read_text(tmp / "lock"), "left-behind");
      EXPECT_EQ(entries(tmp.path()), std::vector<std::string>{"lock"});
    }
  }
}

// A holder whose lock was taken over must not remove the new holder's file.
TEST(VaultLockTest, ReleaseAfterTakeoverKeepsTheNewHoldersLock) {
  TempDir tmp;
  std::optional<Result<VaultLock>> a;
  a.emplace(lock_vault(tmp.path(), kShort));
  ASSERT_TRUE(a->ok()) << (*a).error().render();
  const std::string token_a = test::read_text(tmp / "lock");
  age_file(tmp / "lock", -61);

  std::optional<Result<VaultLock>> b;
  b.emplace(lock_vault(tmp.path(), kShort));
  ASSERT_TRUE(b->ok()) << (*b).error().render();
  const std::string token_b = test::read_text(tmp / "lock");
  EXPECT_NE(token_b, token_a);

  a.reset();
  ASSERT_TRUE(fs::exists(tmp / "lock"));
  EXPECT_EQ(test::read_text(tmp / "lock"), token_b);
  // And the lock is still held: nobody else gets in until b lets go.
  std::atomic<bool> got{false};
  std::thread c([&] { got = lock_vault(tmp.path(), kShort).ok(); });
  std::this_thread::sleep_for(600ms);
  EXPECT_FALSE(got);
  b.reset();
  c.join();
  EXPECT_TRUE(got);
}

TEST(VaultLockTest, ReleaseToleratesAVanishedFile) {
  TempDir tmp;
  {
    auto lock = lock_vault(tmp.path(), kShort);
    ASSERT_TRUE(lock.ok()) << lock.error().render();
    fs::remove(tmp / "lock");
  }
  EXPECT_FALSE(fs::exists(tmp / "lock"));
  EXPECT_TRUE(lock_vault(tmp.path(), kShort).ok());
}

TEST(VaultLockTest, MissingFolderFailsAtOnce) {
  TempDir tmp;
  const auto start = std::chrono::steady_clock::now();
  auto lock = lock_vault(tmp / "missing");
  ASSERT_FALSE(lock.ok());
  EXPECT_EQ(lock.error().message(), "创建锁失败");
  EXPECT_EQ(lock.error().chain().size(), 2u);  // the system's reason follows
  // Loose bound: the default wait is 10 s, and this must not wait at all.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_FALSE(fs::exists(tmp / "missing"));
}

// Runs next_mtick and checks the result lies in max(now, floor) across the call.
void expect_tick(const fs::path& root, int64_t floor) {
  const int64_t before = unix_now();
  auto tick = next_mtick(root);
  const int64_t after = unix_now();
  ASSERT_TRUE(tick.ok()) << tick.error().render();
  EXPECT_GE(*tick, std::max(before, floor));
  EXPECT_LE(*tick, std::max(after, floor));
  // Stored as bare digits, without a line end.
  EXPECT_EQ(test::read_text(root / "mtick"), std::to_string(*tick));
}

TEST(MtickTest, MissingFileGivesTheCurrentSecond) {
  TempDir tmp;
  expect_tick(tmp.path(), 0);
}

TEST(MtickTest, StoredTextDecidesTheFloor) {
  const int64_t ahead = unix_now() + 100000;  // a value the clock cannot reach
  const std::string a = std::to_string(ahead);
  struct TickCase {
    std::string stored;
    int64_t floor;  // the result is max(now, floor)
  };
  const std::vector<TickCase> cases = {
      {std::to_string(unix_now() - 500), 0},
      {" 42 \n", 43},
      {" \t" + a + " \r\n", ahead + 1},
      {"+" + a, ahead + 1},
      {"0" + a, ahead + 1},
      {"-5", 0},
      {"abc", 0},
      {"", 0},
      {"+-5", 0},
      {"+", 0},
      {"-", 0},
      {a + "x", 0},
      {a + " " + a, 0},
      {"0x10", 0},
      {a + ".0", 0},
      {"9223372036854775808", 0},  // out of range for 64 bits
  };
  for (const TickCase& c : cases) {
    SCOPED_TRACE(c.stored);
    TempDir tmp;
    test::write_text(tmp / "mtick", c.stored);
    expect_tick(tmp.path(), c.floor);
  }
}

TEST(MtickTest, CallsInARowStrictlyIncrease) {
  TempDir tmp;
  int64_t last = -1;
  for (int i = 0; i < 5; ++i) {
    auto tick = next_mtick(tmp.path());
    ASSERT_TRUE(tick.ok()) << tick.error().render();
    EXPECT_GT(*tick, last);
    last = *tick;
  }
  // Even when the clock is behind the counter.
  const int64_t ahead = unix_now() + 100000;
  test::write_text(tmp / "mtick", std::to_string(ahead));
  EXPECT_EQ(*next_mtick(tmp.path()), ahead + 1);
  EXPECT_EQ(*next_mtick(tmp.path()), ahead + 2);
}

TEST(MtickTest, TopValueSaturates) {
  TempDir tmp;
  const int64_t top = std::numeric_limits<int64_t>::max();
  test::write_text(tmp / "mtick", std::to_string(top));
  auto tick = next_mtick(tmp.path());
  ASSERT_TRUE(tick.ok()) << tick.error().render();
  EXPECT_EQ(*tick, top);
  EXPECT_EQ(test::read_text(tmp / "mtick"), std::to_string(top));
}

TEST(MtickTest, ALinkInPlaceOfTheCounterIsRefusedAndItsTargetKept) {
  TempDir tmp;
  test::write_text(tmp / "precious.md", "keep me");
  fs::create_symlink(tmp / "precious.md", tmp / "mtick");
  auto tick = next_mtick(tmp.path());
  ASSERT_FALSE(tick.ok());
  EXPECT_EQ(tick.error().render(), "写 mtick 失败: " + (tmp / "mtick").string() + " 是符号链接");
  EXPECT_EQ(test::read_text(tmp / "precious.md"), "keep me");
}

TEST(MtickTest, WriteFailureIsReported) {
  TempDir tmp;
  fs::create_directory(tmp / "mtick");  // a folder cannot be written as a file
  for (const fs::path& root : {tmp.path(), tmp / "missing"}) {
    SCOPED_TRACE(root);
    auto tick = next_mtick(root);
    ASSERT_FALSE(tick.ok());
    EXPECT_EQ(tick.error().message(), "写 mtick 失败");
    EXPECT_EQ(tick.error().chain().size(), 2u);
  }
}

}  // namespace
}  // namespace tw
