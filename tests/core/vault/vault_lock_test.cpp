#include "core/vault/vault_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/lists/hashcache.h"
#include "core/lists/registry.h"
#include "core/lists/watch_list.h"
#include "core/vault/vault_paths.h"
#include "platform/files.h"
#include "platform/folder_lock.h"
#include "platform/process_status.h"
#include "platform/wall_clock.h"
#include "support/eventually.h"
#include "support/test_support.h"

namespace tw {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

// Short waits keep the refusing cases fast; the stale age stays the real one.
const LockTimings kShort{.retry = 10ms, .wait = 600ms, .stale = 60s, .empty = 200ms};
// A wait that has run out from the start: what is answered without waiting
// is answered all the same.
const LockTimings kNoWait{.retry = 10ms, .wait = 0ms, .stale = 60s};
// A wait that does not run out while a test looks at it.
const LockTimings kLong{.retry = 10ms, .wait = 1h, .stale = 60s};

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

// The ticket of a waiter in the line of `dir`, with its time, once there is one.
std::optional<std::pair<fs::path, fs::file_time_type>> ticket_in(const fs::path& dir) {
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->path().filename().string().starts_with("lock.q-")) continue;
    const auto time = fs::last_write_time(it->path(), ec);
    if (!ec) return std::pair(it->path(), time);
  }
  return std::nullopt;
}

// Whether a waiter on `dir` has taken its place in line and renewed its
// ticket a turn later, still waiting then; false once `done` says it
// returned. A waiter renews its ticket on every turn of its wait.
bool waits_a_turn_in_line(const fs::path& dir, const std::atomic<bool>& done) {
  std::optional<std::pair<fs::path, fs::file_time_type>> first;
  if (!test::eventually([&] { return done || (first = ticket_in(dir)); }) || done) return false;
  return test::eventually([&] {
           std::error_code ec;
           const auto now = fs::last_write_time(first->first, ec);
           return done || (!ec && now != first->second);
         }) &&
         !done;
}

TEST(VaultLockTest, HoldsATokenAndRemovesItsFileWhenDropped) {
  TempDir tmp;
  std::string first;
  {
    auto lock = lock_vault(vault_paths(tmp.path()), kShort);
    ASSERT_TRUE(lock.ok()) << lock.error().render();
    EXPECT_EQ(lock->path(), tmp / "lock");
    first = test::read_text(tmp / "lock");
    EXPECT_GE(first.size(), 16u);
  }
  EXPECT_FALSE(fs::exists(tmp / "lock"));
  auto again = lock_vault(vault_paths(tmp.path()), kShort);
  ASSERT_TRUE(again.ok()) << again.error().render();
  EXPECT_NE(test::read_text(tmp / "lock"), first);
}

// A process that takes the lock, says so, and holds it until told to let go.
// It ends with 0 when the lock was still its own then, 3 when it was not.
class Holder {
 public:
  explicit Holder(const fs::path& root) {
    if (::pipe(ready_) != 0 || ::pipe(go_) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready_[0]);
      ::close(go_[1]);
      int code = 1;
      {
        auto lock = lock_vault(vault_paths(root), kShort);
        if (lock) {
          (void)!::write(ready_[1], "x", 1);
          char byte = 0;
          while (::read(go_[0], &byte, 1) < 0 && errno == EINTR) {
          }
          code = lock->still_ours() ? 0 : 3;
        }
      }
      ::_exit(code);
    }
    ::close(ready_[1]);
    ::close(go_[0]);
    char byte = 0;
    ssize_t n;
    while ((n = ::read(ready_[0], &byte, 1)) < 0 && errno == EINTR) {
    }
    ::close(ready_[0]);
    holding_ = n == 1;
  }
  ~Holder() {
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool holding() const { return holding_; }
  pid_t pid() const { return pid_; }
  void release() {
    (void)!::write(go_[1], "x", 1);
    ::close(go_[1]);
  }
  // Its exit code once it has ended.
  int end() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    ended_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  int ready_[2] = {-1, -1};
  int go_[2] = {-1, -1};
  pid_t pid_ = -1;
  bool holding_ = false;
  bool ended_ = false;
};

// The device and inode of `path`, which a lock taken over would change.
std::pair<uint64_t, uint64_t> file_id(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return {0, 0};
  return {st.st_dev, st.st_ino};
}

// Whatever keeps the lock (a holder at work, however long its commit takes,
// one stopped with Ctrl-Z, an empty lock still being written, a waiter ahead
// in line) and however old it looks, every wait ends at its deadline with the
// time-out, and nothing is taken over: the holder goes on with its own lock.
TEST(VaultLockTest, EveryWaitEndsAtItsDeadlineAndALiveHolderKeepsItsLock) {
  enum class Keeper { at_work, stopped, being_written };
  for (Keeper keeper : {Keeper::at_work, Keeper::stopped, Keeper::being_written}) {
    SCOPED_TRACE(static_cast<int>(keeper));
    TempDir tmp;
    const fs::path lock_path = tmp / "lock";
    std::optional<Holder> holder;
    if (keeper == Keeper::being_written) {
      test::write_text(lock_path, "");
    } else {
      holder.emplace(tmp.path());
      ASSERT_TRUE(holder->holding());
      if (keeper == Keeper::stopped) {
        ASSERT_EQ(::kill(holder->pid(), SIGSTOP), 0);
      }
    }
    age_file(lock_path, -3600);
    const std::string held = test::read_text(lock_path);
    const auto held_id = file_id(lock_path);

    // Older than the stale age, empty for less than its limit.
    const LockTimings timings{.retry = 10ms, .wait = 300ms, .stale = 1s, .empty = 1h};
    // Two waiters, the second behind the first in line: each error, and how
    // long each waited.
    std::atomic<int> done{0};
    std::string outcome[2];
    std::chrono::steady_clock::duration took[2];
    std::vector<std::thread> waiters;
    for (int i = 0; i < 2; ++i) {
      waiters.emplace_back([&, i] {
        const auto start = std::chrono::steady_clock::now();
        auto got = lock_vault(vault_paths(tmp.path()), timings);
        took[i] = std::chrono::steady_clock::now() - start;
        outcome[i] = got ? "taken" : got.error().render();
        ++done;
      });
    }
    const bool ended = test::eventually([&] { return done == 2; });
    EXPECT_TRUE(ended) << "a waiter went on waiting";
    if (ended) {
      EXPECT_EQ(test::read_text(lock_path), held);
      EXPECT_EQ(file_id(lock_path), held_id);
      // No ticket left in line.
      EXPECT_EQ(entries(tmp.path()), std::vector<std::string>{"lock"});
    }
    if (holder) {
      ASSERT_EQ(::kill(holder->pid(), SIGCONT), 0);
      holder->release();
      EXPECT_EQ(holder->end(), 0) << "the holder lost its lock";
    } else {
      fs::remove(lock_path);  // lets a waiter still there in
    }
    for (std::thread& w : waiters) w.join();
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(outcome[i], timeout_message(tmp.path()));
      EXPECT_GE(took[i], timings.wait);
    }
  }
}

// A waiter whose stop flag appears gives up at once, and takes nothing over;
// a free lock is taken whatever the flag says.
TEST(VaultLockTest, AWaitEndsWhenItsStopFlagAppears) {
  TempDir tmp;
  const fs::path stop = tmp / "stop";
  VaultPaths stopping = vault_paths(tmp.path());
  stopping.stop_flag = stop;
  Holder holder(tmp.path());
  ASSERT_TRUE(holder.holding());
  const std::string held = test::read_text(tmp / "lock");
  std::atomic<bool> done{false};
  std::optional<Result<VaultLock>> got;
  std::thread waiter([&] {
    got.emplace(lock_vault(stopping, kLong));
    done = true;
  });
  EXPECT_TRUE(waits_a_turn_in_line(tmp.path(), done));
  test::write_text(stop, "");
  const bool ended = test::eventually([&] { return done.load(); });
  EXPECT_TRUE(ended) << "the waiter did not see its stop flag";
  EXPECT_EQ(test::read_text(tmp / "lock"), held);
  holder.release();
  EXPECT_EQ(holder.end(), 0) << "the holder lost its lock";
  waiter.join();
  ASSERT_TRUE(got);
  ASSERT_FALSE(got->ok());
  EXPECT_EQ(got->error().render(),
            "收到停止信号,放弃等待 vault 写锁(" + (tmp / "lock").string() + ")");

  auto free = lock_vault(stopping, kLong);
  EXPECT_TRUE(free.ok()) << free.error().render();
}

// Paths that hold the folder they must reach take the lock there only: once it is moved away or
// deleted, with another folder in its place or none, the lock is refused, a wait in line ends, and
// nothing is written where the path leads now.
TEST(VaultLockTest, PathsNamingTheirFolderAreRefusedOnceItIsMovedOrDeleted) {
  struct Case {
    const char* change;
    bool moved;    // else deleted
    bool another;  // a folder made at the path afterwards
  };
  for (const Case c : {Case{"moved away, another made", true, true},
                       Case{"deleted, another made", false, true}, Case{"deleted", false, false}}) {
    SCOPED_TRACE(c.change);
    TempDir tmp;
    const fs::path data = tmp / "data";
    fs::create_directory(data);
    test::write_text(data / "vault.fossil", "");
    // Held open, as every writer holds its folder: its inode is not reused.
    auto held = hold_vault(vault_paths(data));
    ASSERT_TRUE(held) << held.error().render();
    const VaultPaths own = *held;
    {
      auto lock = lock_vault(own, kShort);
      ASSERT_TRUE(lock.ok()) << lock.error().render();
    }

    Holder holder(data);
    ASSERT_TRUE(holder.holding());
    std::atomic<bool> done{false};
    std::optional<Result<VaultLock>> got;
    std::thread waiter([&] {
      got.emplace(lock_vault(own, kLong));
      done = true;
    });
    EXPECT_TRUE(waits_a_turn_in_line(data, done));
    if (c.moved) {
      fs::rename(data, tmp / "data.old");
    } else {
      test::remove_folder(data);
    }
    if (c.another) fs::create_directory(data);
    EXPECT_TRUE(test::eventually([&] { return done.load(); })) << "the waiter waits on";
    holder.release();
    (void)holder.end();
    waiter.join();
    const std::string refused = "数据目录 " + data.string() + " 已被移走或替换,不再写入";
    ASSERT_TRUE(got);
    ASSERT_FALSE(got->ok());
    EXPECT_EQ(got->error().render(), refused);
    auto again = lock_vault(own, kNoWait);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().render(), refused);
    if (c.another) {
      EXPECT_EQ(entries(data), std::vector<std::string>{});
    } else {
      EXPECT_FALSE(fs::exists(data));
    }
  }
}

// A folder held whose vault.fossil is gone (a data folder being deleted)
// takes no lock, and gets no lock file made again.
TEST(VaultLockTest, AHeldFolderWithoutItsRepositoryIsRefused) {
  TempDir tmp;
  test::write_text(tmp / "vault.fossil", "");
  auto held = hold_vault(vault_paths(tmp.path()));
  ASSERT_TRUE(held) << held.error().render();
  EXPECT_TRUE(lock_vault(*held, kNoWait).ok());
  fs::remove(tmp / "vault.fossil");
  auto refused = lock_vault(*held, kNoWait);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().render(),
            "数据目录 " + tmp.path().string() + " 已被移走或替换,不再写入");
  EXPECT_EQ(entries(tmp.path()), std::vector<std::string>{});
}

// A lock held while its folder is being deleted is no longer ours to write
// under, but is still removed as it is dropped: a lock made after the
// deletion listed the folder would keep the folder from going.
TEST(VaultLockTest, ALockInAFolderBeingDeletedForbidsWritesAndIsStillRemoved) {
  TempDir tmp;
  test::write_text(tmp / "vault.fossil", "");
  auto held = hold_vault(vault_paths(tmp.path()));
  ASSERT_TRUE(held) << held.error().render();
  {
    auto lock = lock_vault(*held, kNoWait);
    ASSERT_TRUE(lock.ok()) << lock.error().render();
    EXPECT_TRUE(lock->still_ours());
    fs::remove(tmp / "vault.fossil");
    Status refused = lock->still_ours();
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().render(),
              "数据目录 " + tmp.path().string() + " 已被移走或替换,不再写入");
  }
  EXPECT_EQ(entries(tmp.path()), std::vector<std::string>{});
}

TEST(VaultLockTest, ALockWhoseHolderIsGoneIsTakenOverAtOnce) {
  TempDir tmp;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto lock = lock_vault(vault_paths(tmp.path()), kShort);
    // Ends without releasing, as a killed recording would.
    ::_exit(lock.ok() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_TRUE(fs::exists(tmp / "lock"));
  EXPECT_NE(test::read_text(tmp / "lock").find(" " + std::to_string(child) + " "),
            std::string::npos);
  auto lock = lock_vault(vault_paths(tmp.path()), kShort);
  ASSERT_TRUE(lock.ok()) << lock.error().render();

  // A live process that reused the id is told apart by its start time.
  TempDir other;
  test::write_text(other / "lock", "abc " + std::to_string(::getpid()) + " 1");
  EXPECT_TRUE(lock_vault(vault_paths(other.path()), kShort).ok());
}

TEST(VaultLockTest, ADanglingLinkInPlaceOfTheLockIsNamed) {
  TempDir tmp;
  fs::create_symlink(tmp / "nowhere", tmp / "lock");
  // Were it waited for, the wait that has run out would be the answer.
  auto lock = lock_vault(vault_paths(tmp.path()), kNoWait);
  ASSERT_FALSE(lock.ok());
  EXPECT_EQ(lock.error().render(),
            "vault 写锁 " + (tmp / "lock").string() + " 是符号链接,不是本程序的锁(删除它即可)");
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
      auto lock = lock_vault(vault_paths(tmp.path()));
      if (lock.ok()) {
        (void)!::write(ready[1], "x", 1);
        // Held until the parent waits in line for it.
        test::eventually([&] { return ticket_in(tmp.path()).has_value(); });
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

  auto lock = lock_vault(vault_paths(tmp.path()));
  const bool marker_seen = fs::exists(marker);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(lock.ok()) << lock.error().render();
  EXPECT_TRUE(marker_seen) << "the lock was taken while the child held it";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

std::string own_holder_text() {
  const platform::ProcessIdentity me = platform::own_identity();
  return "0123456789abcdef " + std::to_string(me.pid) + " " + std::to_string(me.start_ticks);
}

// Whatever is found where the lock belongs gets its answer within seconds:
// what no holder will ever release is taken over, what is not a lock of this
// user's programs is named.
TEST(VaultLockTest, OddThingsInPlaceOfTheLockAreAnsweredWithinSeconds) {
  const bool root = ::geteuid() == 0;
  constexpr uint32_t kOther = 65534;
  struct OddCase {
    std::string name;
    std::function<void(const fs::path&)> make;
    // The error, or empty when the lock is taken.
    std::function<std::string(const fs::path&)> refusal;
    // An empty lock is given the time an older program needs to write it.
    std::chrono::milliseconds at_least{0};
  };
  auto text = [](std::string t, int64_t age = 0) {
    return [t, age](const fs::path& lock) {
      test::write_text(lock, t);
      age_file(lock, age);
    };
  };
  auto taken = [](const fs::path&) { return std::string(); };
  std::vector<OddCase> cases = {
      {"a folder",
       [](const fs::path& lock) {
         fs::create_directory(lock);
         test::write_text(lock / "inside", "x");
       },
       [](const fs::path& lock) {
         return "vault 写锁 " + lock.string() + " 是目录,不是本程序的锁(删除它即可)";
       }},
      {"a fifo", [](const fs::path& lock) { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); },
       [](const fs::path& lock) {
         return "vault 写锁 " + lock.string() + " 是特殊文件,不是本程序的锁(删除它即可)";
       }},
      {"an empty file", text(""), taken, kShort.empty},
      {"an empty file from the future", text("", 3600), taken, kShort.empty},
      {"garbage", text("left-behind"), taken},
      {"garbage from the future", text("left-behind", 3600), taken},
      {"bytes that are no text", text("\xff\xfe 1 2\n"), taken},
      {"a token alone", text("0123456789abcdef"), taken},
      {"no start time", text("0123456789abcdef 1"), taken},
      {"a pid of nought", text("0123456789abcdef 0 5"), taken},
      {"a negative pid", text("0123456789abcdef -4 5"), taken},
      {"a holder's text and more", text(own_holder_text() + std::string(300, ' ')), taken},
  };
  if (root) {
    cases.push_back({"another user's lock naming a live process",
                     [](const fs::path& lock) {
                       test::write_text(lock, own_holder_text() + "\n");
                       ASSERT_EQ(::chown(lock.c_str(), kOther, kOther), 0);
                     },
                     [](const fs::path& lock) {
                       return "vault 写锁 " + lock.string() + " 由另一用户 " +
                              platform::user_name(kOther) + " 的进程 " +
                              std::to_string(::getpid()) + " 持有,不是本用户的锁";
                     }});
    cases.push_back({"another user's lock naming an ended process",
                     [](const fs::path& lock) {
                       test::write_text(lock,
                                        "0123456789abcdef " + std::to_string(::getpid()) + " 1");
                       ASSERT_EQ(::chown(lock.c_str(), kOther, kOther), 0);
                     },
                     taken});
  }
  for (const OddCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const fs::path lock_path = tmp / "lock";
    c.make(lock_path);
    const std::string expected = c.refusal(lock_path);
    const auto start = std::chrono::steady_clock::now();
    std::atomic<bool> done{false};
    std::optional<Result<VaultLock>> got;
    std::thread waiter([&] {
      got.emplace(lock_vault(vault_paths(tmp.path()), kShort));
      done = true;
    });
    // Only a wait for a holder could go on: there is none.
    const bool answered = test::eventually([&] { return done.load(); });
    EXPECT_TRUE(answered) << "still waiting";
    if (!answered) fs::remove_all(lock_path);  // lets it in, so that it ends
    waiter.join();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, c.at_least);
    ASSERT_TRUE(got);
    Result<VaultLock>& lock = *got;
    if (expected.empty()) {
      ASSERT_TRUE(lock.ok()) << lock.error().render();
      EXPECT_EQ(lock->still_ours().ok(), true);
      EXPECT_EQ(fs::status(lock_path).permissions() & fs::perms::all,
                fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                    fs::perms::others_read);
      // Nothing of the old lock stays behind.
      EXPECT_EQ(entries(tmp.path()), std::vector<std::string>{"lock"});
    } else {
      ASSERT_FALSE(lock.ok());
      EXPECT_EQ(lock.error().render(), expected);
      // Left as it was.
      EXPECT_TRUE(fs::exists(fs::symlink_status(lock_path)));
      EXPECT_NE(entries(tmp.path()).size(), 0u);
    }
  }
}

// A lock whose holder cannot be read is judged by its age alone: taken over
// when more than 60 s old, else waited for until the wait runs out.
TEST(VaultLockTest, AnUnreadableLockIsTakenOverOnlyWhenStale) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  struct AgeCase {
    int64_t offset;
    bool taken;
  };
  const std::vector<AgeCase> cases = {
      {-61, true}, {-3600, true}, {-59, false},
      {0, false},  {3600, false},  // a modification time in the future is never stale
  };
  for (const AgeCase& c : cases) {
    SCOPED_TRACE(c.offset);
    TempDir tmp;
    test::write_text(tmp / "lock", "left-behind");
    fs::permissions(tmp / "lock", fs::perms::none);
    age_file(tmp / "lock", c.offset);
    auto lock = lock_vault(vault_paths(tmp.path()), kShort);
    if (c.taken) {
      ASSERT_TRUE(lock.ok()) << lock.error().render();
      EXPECT_EQ(entries(tmp.path()), std::vector<std::string>{"lock"});
      EXPECT_TRUE(lock->still_ours());
    } else {
      ASSERT_FALSE(lock.ok());
      EXPECT_EQ(lock.error().render(), timeout_message(tmp.path()));
      EXPECT_EQ(entries(tmp.path()), std::vector<std::string>{"lock"});
    }
  }
}

// A holder whose lock was taken over anyway (removed by hand, taken by an
// older program) is told so, and its release leaves the new holder's lock.
TEST(VaultLockTest, ALockTakenOverStaysWithItsNewHolder) {
  TempDir tmp;
  std::optional<Result<VaultLock>> a;
  a.emplace(lock_vault(vault_paths(tmp.path()), kShort));
  ASSERT_TRUE(a->ok()) << (*a).error().render();
  EXPECT_TRUE((*a)->still_ours());
  const std::string token_a = test::read_text(tmp / "lock");
  fs::remove(tmp / "lock");

  std::optional<Result<VaultLock>> b;
  b.emplace(lock_vault(vault_paths(tmp.path()), kShort));
  ASSERT_TRUE(b->ok()) << (*b).error().render();
  const std::string token_b = test::read_text(tmp / "lock");
  EXPECT_NE(token_b, token_a);
  Status lost = (*a)->still_ours();
  ASSERT_FALSE(lost);
  EXPECT_EQ(lost.error().render(), "vault 写锁 " + (tmp / "lock").string() +
                                       " 已被另一进程接管,放弃写入以免覆盖对方的改动");
  EXPECT_TRUE((*b)->still_ours());

  a.reset();
  ASSERT_TRUE(fs::exists(tmp / "lock"));
  EXPECT_EQ(test::read_text(tmp / "lock"), token_b);
  // And the lock is still held: nobody else gets in until b lets go.
  std::atomic<bool> got{false};
  std::atomic<bool> done{false};
  std::thread c([&] {
    got = lock_vault(vault_paths(tmp.path()), kLong).ok();
    done = true;
  });
  EXPECT_TRUE(waits_a_turn_in_line(tmp.path(), done));
  EXPECT_FALSE(got);
  b.reset();
  c.join();
  EXPECT_TRUE(got);
}

// A holder that lost its lock writes none of the list files: what its
// successor wrote meanwhile stays.
TEST(VaultLockTest, AHolderThatLostItsLockWritesNoListFile) {
  TempDir tmp;
  const VaultPaths paths = vault_paths(tmp.path());
  auto lost = lock_vault(vault_paths(tmp.path()), kShort);
  ASSERT_TRUE(lost.ok()) << lost.error().render();
  fs::remove(tmp / "lock");
  auto successor = lock_vault(vault_paths(tmp.path()), kShort);
  ASSERT_TRUE(successor.ok()) << successor.error().render();
  ASSERT_TRUE(save_registry(paths, {RegEntry::plain("/n/kept.md")}, *successor));
  ASSERT_TRUE(save_watch_list(paths, {"/n"}, *successor));
  ASSERT_TRUE(
      save_hashcache(paths, {{"n/kept.md", FileStat{1, 2, 3, "a", "a", 4, {}}}}, *successor));
  const std::string registry = test::read_text(paths.registry);
  const std::string watch = test::read_text(paths.watch);
  const std::string hashcache = test::read_text(paths.hashcache);

  const std::string why =
      "vault 写锁 " + (tmp / "lock").string() + " 已被另一进程接管,放弃写入以免覆盖对方的改动";
  const FileStat old{9, 9, 9, "b", "b", {}, {}};
  struct Writer {
    std::string name;
    std::function<Status()> write;
    std::string message;
  };
  const std::vector<Writer> writers = {
      {"registry", [&] { return save_registry(paths, {RegEntry::plain("/n/old.md")}, *lost); },
       "写 registry 失败"},
      {"watch list", [&] { return save_watch_list(paths, {"/old"}, *lost); }, "写 watch.json 失败"},
      {"hash cache",
       [&] {
         return save_hashcache(paths, {{"n/old.md", old}}, *lost);
       },
       "写 hashcache 失败"},
      {"one recording's hash-cache entry",
       [&]() -> Status {
         HashCacheStore one(paths, HashCacheUse::single);
         auto entry = one.entry("n/kept.md", *lost);
         if (!entry) return std::move(entry).error();
         return one.put("n/kept.md", old, *lost);
       },
       "写 hashcache 失败"},
      {"a batch's hash-cache entry",
       [&]() -> Status {
         HashCacheStore batch(paths, HashCacheUse::batch);
         return batch.put("n/kept.md", old, *lost);
       },
       "写 hashcache 失败"},
  };
  for (const Writer& w : writers) {
    SCOPED_TRACE(w.name);
    Status s = w.write();
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().render(), w.message + ": " + why);
  }
  EXPECT_EQ(test::read_text(paths.registry), registry);
  EXPECT_EQ(test::read_text(paths.watch), watch);
  EXPECT_EQ(test::read_text(paths.hashcache), hashcache);
  // Not even a temporary file is left.
  EXPECT_EQ(entries(tmp.path()),
            (std::vector<std::string>{"hashcache.json", "lock", "registry.json", "watch.json"}));
}

TEST(VaultLockTest, ReleaseToleratesAVanishedFile) {
  TempDir tmp;
  {
    auto lock = lock_vault(vault_paths(tmp.path()), kShort);
    ASSERT_TRUE(lock.ok()) << lock.error().render();
    fs::remove(tmp / "lock");
  }
  EXPECT_FALSE(fs::exists(tmp / "lock"));
  EXPECT_TRUE(lock_vault(vault_paths(tmp.path()), kShort).ok());
}

TEST(VaultLockTest, MissingFolderFailsAtOnce) {
  TempDir tmp;
  // Were it waited for, the wait that has run out would be the answer.
  auto lock = lock_vault(vault_paths(tmp / "missing"), kNoWait);
  ASSERT_FALSE(lock.ok());
  EXPECT_EQ(lock.error().message(), "创建锁失败");
  EXPECT_EQ(lock.error().chain().size(), 2u);  // the system's reason follows
  EXPECT_FALSE(fs::exists(tmp / "missing"));
}

// Runs next_mtick and checks the result lies in max(now, floor) across the call.
void expect_tick(const fs::path& root, int64_t floor) {
  const int64_t before = platform::now_unix_seconds();
  auto tick = next_mtick(root);
  const int64_t after = platform::now_unix_seconds();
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
  const int64_t ahead = platform::now_unix_seconds() + 100000;  // a value the clock cannot reach
  const std::string a = std::to_string(ahead);
  struct TickCase {
    std::string stored;
    int64_t floor;  // the result is max(now, floor)
  };
  const std::vector<TickCase> cases = {
      {std::to_string(platform::now_unix_seconds() - 500), 0},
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
  const int64_t ahead = platform::now_unix_seconds() + 100000;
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
