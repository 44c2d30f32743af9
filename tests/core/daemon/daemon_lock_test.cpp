// daemon.lock in a temporary data folder: the lock says whether a daemon
// runs, its record who it is and whether its heartbeat goes on.
#include "core/daemon/daemon_lock.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <string>

#include "platform/process.h"
#include "support/test_support.h"

namespace tw {
namespace {

using namespace std::chrono_literals;
using test::write_text;

int64_t monotonic_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A record as a daemon writes it.
std::string record(const platform::ProcessIdentity& who, int64_t beat_ms, const char* state) {
  return fmt::format("{} {} {:020} {}\n", who.pid, who.start_ticks, beat_ms, state);
}

class DaemonLockTest : public testing::Test {
 protected:
  fs::path root() const { return dir_.path(); }
  fs::path lock_file() const { return daemon_lock_path(root()); }
  bool folder_held() const {
    auto held = platform::folder_lock_is_held(root());
    return held && *held;
  }
  bool file_held() const {
    auto held = platform::lock_is_held(lock_file());
    return held && *held;
  }

  // The lock held by the test itself, as a daemon that writes its own record.
  platform::ExclusiveFileLock hold() {
    auto lock = platform::ExclusiveFileLock::try_take(lock_file(), 0ms);
    EXPECT_TRUE(lock && lock->has_value());
    return std::move(**lock);
  }

  test::TempDir dir_;
};

TEST_F(DaemonLockTest, ARecordWithoutTheLockIsNoDaemon) {
  EXPECT_FALSE(probe_daemon(root()).held);
  write_text(lock_file(), record(platform::own_identity(), monotonic_ms(), "ready"));
  const DaemonProbe probe = probe_daemon(root());
  EXPECT_FALSE(probe.held);
  EXPECT_EQ(probe.pid(), std::nullopt);
}

TEST_F(DaemonLockTest, AClaimShowsItsHolderAndWhetherItIsReady) {
  auto claim = DaemonClaim::take(root());
  ASSERT_TRUE(claim) << claim.error().render();
  ASSERT_TRUE(claim->has_value());
  (*claim)->beat(false);
  DaemonProbe probe = probe_daemon(root());
  EXPECT_TRUE(probe.held);
  EXPECT_EQ(probe.holder, platform::own_identity());
  EXPECT_FALSE(probe.ready);
  EXPECT_FALSE(probe.hung());
  (*claim)->beat(true);
  probe = probe_daemon(root());
  EXPECT_TRUE(probe.ready);
  EXPECT_EQ(probe.pid_text(), std::to_string(::getpid()));

  // One daemon per data folder: a second claim is refused until the first
  // is let go.
  auto second = DaemonClaim::take(root());
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->has_value());
  claim->reset();
  EXPECT_FALSE(probe_daemon(root()).held);
  auto third = DaemonClaim::take(root());
  ASSERT_TRUE(third);
  EXPECT_TRUE(third->has_value());
}

TEST_F(DaemonLockTest, OnlyAHeartbeatSilentForFifteenSecondsIsHung) {
  platform::ExclusiveFileLock lock = hold();
  const platform::ProcessIdentity me = platform::own_identity();
  struct Case {
    int64_t age_ms;
    bool hung;
  };
  for (const Case c : {Case{0, false}, Case{14'000, false}, Case{15'000, true},
                       Case{3'600'000, true}, Case{-10'000, false}}) {
    SCOPED_TRACE(c.age_ms);
    ASSERT_TRUE(lock.rewrite(record(me, monotonic_ms() - c.age_ms, "ready")));
    const DaemonProbe probe = probe_daemon(root());
    EXPECT_TRUE(probe.held);
    EXPECT_EQ(probe.hung(), c.hung);
  }
}

TEST_F(DaemonLockTest, AHeldLockWhoseRecordNamesNoLiveProcessHasAnUnknownHolder) {
  platform::ChildSpec spec{"true", {}, {}, {}, {}};
  auto child = platform::spawn_detached(spec, platform::DetachedStreams::null);
  ASSERT_TRUE(child);
  const auto ended = platform::running_identity(*child);
  ::waitpid(*child, nullptr, 0);
  const platform::ProcessIdentity gone{*child, ended ? ended->start_ticks : 1};

  platform::ExclusiveFileLock lock = hold();
  for (const std::string& text :
       {record(gone, monotonic_ms(), "ready"), std::string("garbage\n"), std::string()}) {
    SCOPED_TRACE(text);
    ASSERT_TRUE(lock.rewrite(text));
    const DaemonProbe probe = probe_daemon(root());
    EXPECT_TRUE(probe.held);
    EXPECT_EQ(probe.holder, std::nullopt);
    EXPECT_EQ(probe.pid_text(), "未知");
    EXPECT_FALSE(probe.hung());
  }
}

// A clean-up that removes daemon.lock, or moves a copy over it, frees no
// lock: the data folder's is held still, and the next beat writes the
// record again, in a file the daemon holds.
TEST_F(DaemonLockTest, ARemovedOrReplacedRecordIsTakenBackAtTheNextBeat) {
  auto claim = DaemonClaim::take(root());
  ASSERT_TRUE(claim) << claim.error().render();
  ASSERT_TRUE(claim->has_value());
  (*claim)->beat(true);
  const std::string first = test::read_text(lock_file());
  for (const char* change : {"rm", "copy moved over"}) {
    SCOPED_TRACE(change);
    if (std::string(change) == "rm") {
      fs::remove(lock_file());
    } else {
      write_text(root() / "copy", first);
      fs::rename(root() / "copy", lock_file());
    }
    EXPECT_FALSE((*claim)->record_in_place());
    EXPECT_TRUE(folder_held());
    auto second = DaemonClaim::take(root());
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->has_value());

    (*claim)->beat(true);
    EXPECT_TRUE((*claim)->record_in_place());
    EXPECT_TRUE(file_held());
    const DaemonProbe probe = probe_daemon(root());
    EXPECT_TRUE(probe.held);
    EXPECT_EQ(probe.holder, platform::own_identity());
    EXPECT_TRUE(probe.ready);
  }
}

// A daemon of the release before holds daemon.lock alone: it is seen, and
// no daemon of this release starts beside it.
TEST_F(DaemonLockTest, AHolderOfDaemonLockAloneIsADaemonAndKeepsOthersOut) {
  platform::ExclusiveFileLock lock = hold();
  ASSERT_TRUE(lock.rewrite(record(platform::own_identity(), monotonic_ms(), "ready")));
  const DaemonProbe probe = probe_daemon(root());
  EXPECT_TRUE(probe.held);
  EXPECT_FALSE(probe.lockless);
  EXPECT_EQ(probe.holder, platform::own_identity());
  auto claim = DaemonClaim::take(root());
  ASSERT_TRUE(claim) << claim.error().render();
  EXPECT_FALSE(claim->has_value());
  // The refused claim let go of the folder again.
  EXPECT_FALSE(folder_held());
}

}  // namespace
}  // namespace tw
