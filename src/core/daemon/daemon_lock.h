// daemon.lock: one daemon per data folder. The daemon holds an exclusive
// lock on this file for its whole life, so the kernel answers whether a
// daemon runs, whatever killed it and whatever the clocks show. The file
// names the holder and carries its heartbeat on the monotonic clock:
// "PID START_TICKS BEAT_MS STATE\n", rewritten in place at every beat with
// the same length (BEAT_MS zero-padded to 20 digits, STATE "start" or
// "ready"). daemon.pid stays beside it for the programs that read only that.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/error.h"
#include "core/vault/vault_paths.h"
#include "platform/file_lock.h"
#include "platform/process_status.h"

namespace tw {

// A holder whose heartbeat is older than this has stopped or is stuck.
inline constexpr std::chrono::seconds kHeartbeatSilence{15};

fs::path daemon_lock_path(const fs::path& root);

// What daemon.lock tells about the daemon of a data folder.
struct DaemonProbe {
  // A daemon holds the lock: it runs, whatever its heartbeat shows.
  bool held = false;
  // The holder, once its record can be read (a daemon writes it right after
  // taking the lock).
  std::optional<platform::ProcessIdentity> holder;
  // The holder has read its lists and keeps daemon.pid.
  bool ready = false;
  // Since the holder's last heartbeat.
  std::chrono::milliseconds silent{0};

  std::optional<uint32_t> pid() const;
  // The holder's id as messages show it: its digits, or "未知".
  std::string pid_text() const;
  // Held by a daemon whose heartbeat has stopped.
  bool hung() const { return held && holder && silent >= kHeartbeatSilence; }
};

// One look at daemon.lock and its holder's record. Never waits for the
// lock; a record not written yet is looked at again for up to a second.
// Every problem reads as no daemon.
DaemonProbe probe_daemon(const fs::path& root);

// The lock held by the running daemon; released when dropped, or by the
// kernel when the process dies.
class DaemonClaim {
 public:
  // Takes daemon.lock for this process; nothing when another daemon holds
  // it. The error means the lock file cannot be used.
  static Result<std::optional<DaemonClaim>> take(const fs::path& root);

  // Records a heartbeat now, and whether the daemon is ready. A failure is
  // ignored: the heartbeat then ages, as a stuck daemon's does.
  void beat(bool ready);

 private:
  DaemonClaim(platform::ExclusiveFileLock lock, platform::ProcessIdentity self)
      : lock_(std::move(lock)), self_(self) {}
  platform::ExclusiveFileLock lock_;
  platform::ProcessIdentity self_;
};

}  // namespace tw
