#include "core/daemon/daemon_lock.h"

#include <fmt/format.h>

#include <string>
#include <string_view>
#include <thread>

#include "base/decimal.h"
#include "platform/files.h"

namespace tw {
namespace {

using std::chrono::milliseconds;

// A lock taken by a starting daemon waits out probes this long.
constexpr milliseconds kTakePatience{2000};
// How long a reader waits for the record of a daemon that has just taken
// the lock (it writes the record right after).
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

// The holder's record in the data folder `root`, naming a process that runs
// there. A record of an earlier daemon, left until the new holder writes its
// own, names one that has ended; one copied from another vault names a
// process working elsewhere, as does one left by a daemon whose data folder
// was moved away or deleted and put back.
std::optional<Record> read_record(const fs::path& root) {
  auto text = platform::read_file(daemon_lock_path(root), platform::Links::refuse);
  if (!text) return std::nullopt;
  auto record = parse_record(*text);
  if (!record || !platform::is_running(record->who)) return std::nullopt;
  auto folder = platform::canonical(root);
  if (!folder || !platform::works_in(record->who.pid, *folder)) return std::nullopt;
  return record;
}

// A lock that cannot be asked about is not held.
bool lock_held(const fs::path& root) {
  auto held = platform::folder_lock_is_held(root);
  return held && *held;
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

DaemonProbe probe_daemon(const fs::path& root) {
  DaemonProbe probe;
  for (int look = 0; look < kRecordLooks; ++look) {
    if (look > 0) std::this_thread::sleep_for(kRecordPause);
    if (!lock_held(root)) return DaemonProbe{};
    probe.held = true;
    if (auto record = read_record(root)) {
      probe.holder = record->who;
      probe.ready = record->ready;
      probe.silent = std::max(milliseconds(0), monotonic_now() - record->beat);
      return probe;
    }
  }
  return probe;
}

Result<std::optional<DaemonClaim>> DaemonClaim::take(const VaultPaths& paths) {
  TW_TRY_ASSIGN(auto held, hold_vault(paths));
  auto lock = platform::FolderLock::try_take(held.held, kTakePatience);
  if (!lock) return std::move(lock).error().context("数据目录无法加锁");
  if (!*lock) return std::optional<DaemonClaim>();
  return std::optional(DaemonClaim(std::move(held), std::move(**lock), platform::own_identity()));
}

void DaemonClaim::beat(bool ready) {
  if (!vault_whole(paths_)) return;
  // Through a rename: a reader never finds the record empty or half written.
  // The record means nothing after a crash (the lock is gone then), so a beat
  // never waits for the disk.
  (void)platform::write_file_atomic(daemon_lock_path(paths_.root),
                                    fmt::format("{} {} {:020} {}\n", self_.pid, self_.start_ticks,
                                                monotonic_now().count(), ready ? "ready" : "start"),
                                    {}, platform::Flush::no);
}

}  // namespace tw
