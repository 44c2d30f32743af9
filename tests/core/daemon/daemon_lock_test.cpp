// The data folder's lock and daemon.lock in a temporary data folder: the
// lock says whether a daemon runs, the record who it is and whether its
// heartbeat goes on.
#include "core/daemon/daemon_lock.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/daemon/daemon_files.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/wall_clock.h"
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
  fs::path pid_file() const { return daemon_pid_path(root()); }
  bool folder_held() const {
    auto held = platform::folder_lock_is_held(root());
    return held && *held;
  }

  // The data folder's lock held by the test itself, as a daemon's.
  DaemonClaim hold() {
    auto claim = DaemonClaim::take(vault_paths(root()));
    EXPECT_TRUE(claim) << claim.error().render();
    EXPECT_TRUE(claim && claim->has_value());
    return std::move(**claim);
  }

  test::TempDir dir_;
  // A vault, as far as the claim looks: it writes only into a whole one.
  const bool vault_ = [this] {
    write_text(dir_.path() / "vault.fossil", "");
    return true;
  }();
  // The test stands for the daemon, which works in its data folder: that is
  // how others tell its record from one copied from elsewhere.
  test::WorkingFolder cwd_{dir_.path()};
};

// A sleeping child working in `folder`, ended with the test.
class Sleeper {
 public:
  explicit Sleeper(const fs::path& folder) {
    auto pid = platform::spawn_detached({"sleep", {"600"}, folder, {}, {}},
                                        platform::DetachedStreams::null);
    EXPECT_TRUE(pid) << pid.error().render();
    if (pid) who_ = platform::running_identity(*pid);
    EXPECT_TRUE(who_);
  }
  ~Sleeper() {
    if (!who_) return;
    ::kill(who_->pid, SIGKILL);
    ::waitpid(who_->pid, nullptr, 0);
  }
  Sleeper(const Sleeper&) = delete;
  Sleeper& operator=(const Sleeper&) = delete;
  platform::ProcessIdentity identity() const { return who_.value_or(platform::ProcessIdentity{}); }

 private:
  std::optional<platform::ProcessIdentity> who_;
};

TEST_F(DaemonLockTest, ARecordWithoutTheLockIsNoDaemon) {
  EXPECT_FALSE(probe_daemon(root()).held);
  write_text(lock_file(), record(platform::own_identity(), monotonic_ms(), "ready"));
  const DaemonProbe probe = probe_daemon(root());
  EXPECT_FALSE(probe.held);
  EXPECT_EQ(probe.pid(), std::nullopt);
}

TEST_F(DaemonLockTest, AClaimShowsItsHolderAndWhetherItIsReady) {
  auto claim = DaemonClaim::take(vault_paths(root()));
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
  auto second = DaemonClaim::take(vault_paths(root()));
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->has_value());
  claim->reset();
  EXPECT_FALSE(probe_daemon(root()).held);
  auto third = DaemonClaim::take(vault_paths(root()));
  ASSERT_TRUE(third);
  EXPECT_TRUE(third->has_value());
}

// Whether a daemon runs is the lock's answer alone: daemon.pid may be old,
// from the future (a clock set back), missing, damaged or name another
// process.
TEST_F(DaemonLockTest, LivenessFollowsTheLockWhateverDaemonPidShows) {
  const uint32_t me = static_cast<uint32_t>(::getpid());
  struct Case {
    std::optional<std::string> content;  // nothing: no daemon.pid
    int64_t age_s;                       // negative: in the future
  };
  const std::vector<Case> cases = {
      {std::to_string(me), 3}, {std::to_string(me), 20}, {std::to_string(me), -3600},
      {std::nullopt, 0},       {std::string("12a4"), 3}, {std::string("1"), 3},
  };
  auto set_pid_file = [&](const Case& c) {
    std::error_code ec;
    fs::remove(pid_file(), ec);
    if (!c.content) return;
    write_text(pid_file(), *c.content);
    ASSERT_TRUE(platform::set_mtime(pid_file(), platform::now_unix_seconds() - c.age_s, 0));
  };
  {
    DaemonClaim claim = hold();
    claim.beat(true);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message()
                   << "content '" << c.content.value_or("(none)") << "' age " << c.age_s);
      set_pid_file(c);
      EXPECT_EQ(probe_daemon(root()).pid(), me);
    }
  }
  // Without the lock, no daemon.pid makes a daemon, not even a fresh one
  // naming a live process.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "without the lock, content '" << c.content.value_or("(none)")
                                    << "' age " << c.age_s);
    set_pid_file(c);
    EXPECT_FALSE(probe_daemon(root()).held);
  }
}

TEST_F(DaemonLockTest, NoFolderOrFoldersInPlaceOfTheFilesMeanNoDaemon) {
  EXPECT_FALSE(probe_daemon(root() / "gone").held);
  fs::create_directory(pid_file());
  fs::create_directory(lock_file());
  EXPECT_FALSE(probe_daemon(root()).held);
}

TEST_F(DaemonLockTest, OnlyAHeartbeatSilentForFifteenSecondsIsHung) {
  DaemonClaim claim = hold();
  const platform::ProcessIdentity me = platform::own_identity();
  struct Case {
    int64_t age_ms;
    bool hung;
  };
  for (const Case c : {Case{0, false}, Case{14'000, false}, Case{15'000, true},
                       Case{3'600'000, true}, Case{-10'000, false}}) {
    SCOPED_TRACE(c.age_ms);
    write_text(lock_file(), record(me, monotonic_ms() - c.age_ms, "ready"));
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

  DaemonClaim claim = hold();
  for (const std::optional<std::string>& text :
       {std::optional(record(gone, monotonic_ms(), "ready")),
        std::optional<std::string>("garbage\n"), std::optional<std::string>(""),
        std::optional<std::string>()}) {
    SCOPED_TRACE(text.value_or("(no record)"));
    std::error_code ec;
    fs::remove(lock_file(), ec);
    if (text) write_text(lock_file(), *text);
    const DaemonProbe probe = probe_daemon(root());
    EXPECT_TRUE(probe.held);
    EXPECT_EQ(probe.holder, std::nullopt);
    EXPECT_EQ(probe.pid_text(), "未知");
    EXPECT_FALSE(probe.hung());
  }
}

// A clean-up that removes daemon.lock, or moves a copy over it, frees no
// lock: the data folder's is held still, and the next beat writes the
// record again.
TEST_F(DaemonLockTest, ARemovedOrReplacedRecordIsBackAtTheNextBeat) {
  DaemonClaim claim = hold();
  claim.beat(true);
  const std::string first = test::read_text(lock_file());
  for (const char* change : {"rm", "stale copy moved over"}) {
    SCOPED_TRACE(change);
    if (std::string(change) == "rm") {
      fs::remove(lock_file());
    } else {
      write_text(root() / "copy", "4194304 1 00000000000000000000 ready\n");
      fs::rename(root() / "copy", lock_file());
    }
    EXPECT_TRUE(folder_held());
    auto second = DaemonClaim::take(vault_paths(root()));
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->has_value());
    EXPECT_TRUE(probe_daemon(root()).held);

    claim.beat(true);
    const DaemonProbe probe = probe_daemon(root());
    EXPECT_TRUE(probe.held);
    EXPECT_EQ(probe.holder, platform::own_identity());
    EXPECT_TRUE(probe.ready);
  }
}

// A record is believed only for a process working in the data folder: one
// copied from another vault names that vault's daemon, which works there.
TEST_F(DaemonLockTest, ARecordNamesTheHolderOnlyForAProcessWorkingInTheDataFolder) {
  test::TempDir other_vault;
  const Sleeper there(other_vault.path());
  const Sleeper here(root());
  DaemonClaim claim = hold();
  struct Case {
    const char* who;
    platform::ProcessIdentity identity;
    bool named;
  };
  for (const Case& c : {Case{"another vault's daemon", there.identity(), false},
                        Case{"a process working here", here.identity(), true},
                        Case{"the holder", platform::own_identity(), true}}) {
    SCOPED_TRACE(c.who);
    write_text(lock_file(), record(c.identity, monotonic_ms(), "ready"));
    const DaemonProbe probe = probe_daemon(root());
    EXPECT_TRUE(probe.held);
    EXPECT_EQ(probe.holder, c.named ? std::optional(c.identity) : std::nullopt);
  }
}

// The data folder moved away or deleted, and another put at its path (a
// backup put back, a vault made again): the folder held no longer stands as
// the vault, the other folder is free, and the beats go on into the folder
// locked, never into the other; a deleted one gets nothing made again.
TEST_F(DaemonLockTest, AClaimSeesItsFolderReplacedAndBeatsOnlyIntoItsOwn) {
  for (const bool moved : {true, false}) {
    SCOPED_TRACE(moved ? "moved away, copied back" : "deleted, made again");
    const fs::path data = root() / (moved ? "moved" : "deleted");
    const fs::path aside = root() / "aside";
    fs::create_directory(data);
    write_text(data / "vault.fossil", "");
    auto paths = hold_vault(vault_paths(data));
    ASSERT_TRUE(paths) << paths.error().render();
    auto claim = DaemonClaim::take(*paths);
    ASSERT_TRUE(claim && claim->has_value());
    DaemonClaim& held = **claim;
    held.beat(false);
    EXPECT_TRUE(vault_stands(*paths));

    if (moved) {
      fs::rename(data, aside);
      fs::copy(aside, data, fs::copy_options::recursive);
    } else {
      fs::remove_all(data);
      fs::create_directory(data);
      write_text(data / "vault.fossil", "");
    }
    EXPECT_FALSE(vault_stands(*paths));
    EXPECT_EQ(vault_whole(*paths), moved);
    auto other_held = platform::folder_lock_is_held(data);
    ASSERT_TRUE(other_held);
    EXPECT_FALSE(*other_held);

    const std::string copied = moved ? test::read_text(daemon_lock_path(data)) : "";
    held.beat(true);
    if (moved) {
      EXPECT_TRUE(copied.ends_with(" start\n")) << copied;
      EXPECT_EQ(test::read_text(daemon_lock_path(data)), copied);
      const std::string own = test::read_text(daemon_lock_path(aside));
      EXPECT_TRUE(own.ends_with(" ready\n")) << own;
    } else {
      EXPECT_FALSE(fs::exists(daemon_lock_path(data)));
    }
  }
}

// A record is replaced whole: nothing but the record is left in the folder.
TEST_F(DaemonLockTest, TheRecordIsWrittenWholeAndLeavesNoTemporaryFile) {
  write_text(lock_file(), "an older record that is a good deal longer than a new one\n");
  DaemonClaim claim = hold();
  claim.beat(false);
  const std::string text = test::read_text(lock_file());
  EXPECT_TRUE(text.starts_with(std::to_string(::getpid()) + " ")) << text;
  EXPECT_TRUE(text.ends_with(" start\n")) << text;
  std::vector<fs::path> names;
  for (const auto& e : fs::directory_iterator(root())) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<fs::path>{"daemon.lock", "vault.fossil"}));
}

}  // namespace
}  // namespace tw
