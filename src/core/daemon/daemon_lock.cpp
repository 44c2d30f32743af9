#include "core/daemon/daemon_lock.h"

#include <fmt/format.h>

#include <string>
#include <string_view>
#include <thread>

#include "base/decimal.h"
#include "core/daemon/pid_file_daemon.h"
#include "platform/environment.h"
#include "platform/files.h"

namespace tw {
namespace {

using std::chrono::milliseconds;

// A lock taken by a starting daemon waits out probes this long.
constexpr milliseconds kTakePatience{2000};
// How long a reader waits for the record of a daemon that has just taken
// the lock, or that writes it again after a clean-up removed it (the daemon
// looks for that several times a second).
constexpr int kRecordLooks = 100;
constexpr milliseconds kRecordPause{20};

struct Record {
  platform::ProcessIdentity who;
  milliseconds beat{0};
  bool ready = false;
};

// The system-wide monotonic clock (CLOCK_MONOTONIC on Linux): the same for
// every process, unmoved by changes of the wall clock, and still while the
// machine sleeps, so that a resume from suspend does not age a heartbeat.
milliseconds monotonic_now() {
  return std::chrono::duration_cast<milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
}

std::optional<Record> parse_record(std::string_view text) {
  if (!text.ends_with('\n')) return std::nullopt;
  text.remove_suffix(1);
  std::string_view fields[4];
  for (int i = 0; i < 4; ++i) {
    const size_t blank = text.find(' ');
    if ((blank == std::string_view::npos) != (i == 3)) return std::nullopt;
    fields[i] = text.substr(0, blank);
    if (blank != std::string_view::npos) text.remove_prefix(blank + 1);
  }
  const auto who = platform::parse_identity(fields[0], fields[1]);
  const auto beat = parse_int64(fields[2]);
  if (!who || !beat) return std::nullopt;
  Record record;
  record.who = *who;
  record.beat = milliseconds(*beat);
  if (fields[3] == "ready") {
    record.ready = true;
  } else if (fields[3] != "start") {
    return std::nullopt;
  }
  return record;
}

// The holder's record: read twice alike (a beat is rewritten in place, so a
// read may meet a write) and naming a process that runs. A record of an
// earlier daemon, left until the new holder writes its own, names one that
// has ended.
std::optional<Record> read_record(const fs::path& path) {
  auto first = platform::read_file(path, platform::Links::refuse);
  auto second = platform::read_file(path, platform::Links::refuse);
  if (!first || !second || *first != *second) return std::nullopt;
  auto record = parse_record(*first);
  if (!record || !platform::is_running(record->who)) return std::nullopt;
  return record;
}

// Whether a daemon holds the data folder's lock, or daemon.lock as daemons of
// the release before did. A lock that cannot be asked about is not held.
bool lock_held(const fs::path& root) {
  if (auto folder = platform::folder_lock_is_held(root); folder && *folder) return true;
  auto file = platform::lock_is_held(daemon_lock_path(root));
  return file && *file;
}

// With no lock held: a daemon of a release before the lock, or none.
DaemonProbe lockless_probe(const fs::path& root, const std::optional<fs::path>& program) {
  DaemonProbe probe;
  if (!program) return probe;
  const auto found = find_pid_file_daemon(root, *program);
  if (!found) return probe;
  probe.held = true;
  probe.lockless = true;
  probe.holder = found->who;
  probe.ready = true;
  probe.silent = found->silent;
  return probe;
}

}  // namespace

fs::path daemon_lock_path(const fs::path& root) {
  return root / "daemon.lock";
}

std::optional<uint32_t> DaemonProbe::pid() const {
  if (!holder) return std::nullopt;
  return static_cast<uint32_t>(holder->pid);
}

std::string DaemonProbe::pid_text() const {
  return holder ? std::to_string(holder->pid) : std::string("未知");
}

DaemonProbe probe_daemon(const fs::path& root, const std::optional<fs::path>& program) {
  const fs::path path = daemon_lock_path(root);
  DaemonProbe probe;
  for (int look = 0; look < kRecordLooks; ++look) {
    if (look > 0) std::this_thread::sleep_for(kRecordPause);
    if (!lock_held(root)) return lockless_probe(root, program);
    probe.held = true;
    if (auto record = read_record(path)) {
      probe.holder = record->who;
      probe.ready = record->ready;
      probe.silent = std::max(milliseconds(0), monotonic_now() - record->beat);
      return probe;
    }
  }
  return probe;
}

DaemonProbe probe_daemon(const fs::path& root) {
  auto self = platform::self_exe_path();
  return probe_daemon(root, self ? std::optional(*self) : std::nullopt);
}

Result<std::optional<DaemonClaim>> DaemonClaim::take(const fs::path& root) {
  // The folder first: two daemons of this release meet there, and the
  // winner alone goes on to daemon.lock, where a daemon of the release
  // before may hold it. Where a folder cannot be locked at all (NFS locks
  // only what is open for writing), daemon.lock alone keeps daemons apart,
  // as it did before.
  auto folder = platform::ExclusiveFileLock::try_take_folder(root, kTakePatience);
  if (folder && !*folder) return std::optional<DaemonClaim>();
  auto record = platform::ExclusiveFileLock::try_take(daemon_lock_path(root), kTakePatience);
  if (!record) return std::move(record).error().context("daemon.lock 无法加锁");
  if (!*record) return std::optional<DaemonClaim>();
  std::optional<platform::ExclusiveFileLock> held_folder;
  if (folder) held_folder.emplace(std::move(**folder));
  return std::optional(
      DaemonClaim(root, std::move(held_folder), std::move(**record), platform::own_identity()));
}

bool DaemonClaim::record_in_place() const {
  return record_ && record_->held_at(daemon_lock_path(root_));
}

void DaemonClaim::beat(bool ready) {
  // Removed or replaced by a clean-up: the name gets this daemon's record
  // again, and its lock for readers of the release before.
  if (!record_in_place()) {
    auto taken = platform::ExclusiveFileLock::try_take(daemon_lock_path(root_), kTakePatience);
    if (taken && *taken) record_.emplace(std::move(**taken));
  }
  if (!record_) return;
  (void)record_->rewrite(fmt::format("{} {} {:020} {}\n", self_.pid, self_.start_ticks,
                                     monotonic_now().count(), ready ? "ready" : "start"));
}

}  // namespace tw
