// One daemon per data folder. The daemon holds an exclusive lock on the data
// folder itself (where the file system locks folders) for its whole life, so
// the kernel answers whether a daemon runs, whatever killed it, whatever the
// clocks show and whatever a clean-up did to the folder's files. daemon.lock
// names the holder and carries its heartbeat on the monotonic clock:
// "PID START_TICKS BEAT_MS STATE\n", rewritten in place at every beat with
// the same length (BEAT_MS zero-padded to 20 digits, STATE "start" or
// "ready"). The daemon holds daemon.lock locked too, as daemons of the
// release before held only that file, and writes it again at once when it
// was removed or replaced. daemon.pid stays beside it for the programs that
// read only that.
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

// What the locks and daemon.lock tell about the daemon of a data folder.
struct DaemonProbe {
  // A daemon serves the data folder: it holds the data folder's lock or
  // daemon.lock (a daemon of the release before), whatever its heartbeat
  // shows; or it is a daemon of a release before the lock (`lockless`).
  bool held = false;
  // The daemon found keeps no lock: a fresh daemon.pid naming a live daemon
  // process of our program stands for it (see pid_file_daemon.h).
  bool lockless = false;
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

// One look at the locks, daemon.lock and its holder's record. Never waits
// for a lock; a record not written yet (or not yet written again after a
// clean-up removed it) is looked at again for up to two seconds. When no
// lock is held, a daemon of a release before the lock is looked for, as a
// daemon process of `program` (the command-line program) that daemon.pid
// names; without `program` none is. Every problem reads as no daemon.
DaemonProbe probe_daemon(const fs::path& root, const std::optional<fs::path>& program);
// The same with this process's own executable as the command-line program.
DaemonProbe probe_daemon(const fs::path& root);

// The locks held by the running daemon; released when dropped, or by the
// kernel when the process dies.
class DaemonClaim {
 public:
  // Takes the data folder's lock, then daemon.lock, for this process;
  // nothing when another daemon holds either. The error means daemon.lock
  // cannot be used.
  static Result<std::optional<DaemonClaim>> take(const fs::path& root);

  // Records a heartbeat now, and whether the daemon is ready. When
  // daemon.lock no longer names the file this daemon holds (removed, or
  // another file moved over it), takes the file at that name first. A
  // failure is ignored: the record then ages, as a stuck daemon's does, and
  // the next beat tries again.
  void beat(bool ready);

  // True while daemon.lock names the file this daemon holds its record in.
  bool record_in_place() const;

 private:
  DaemonClaim(fs::path root, std::optional<platform::ExclusiveFileLock> folder,
              platform::ExclusiveFileLock record, platform::ProcessIdentity self)
      : root_(std::move(root)),
        folder_(std::move(folder)),
        record_(std::move(record)),
        self_(self) {}
  fs::path root_;
  // Nothing where the file system locks no folder.
  std::optional<platform::ExclusiveFileLock> folder_;
  std::optional<platform::ExclusiveFileLock> record_;
  platform::ProcessIdentity self_;
};

}  // namespace tw
