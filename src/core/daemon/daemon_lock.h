// One daemon per data folder. The daemon holds an exclusive lock on the data
// folder itself for its whole life, so the kernel answers whether a daemon
// runs, whatever killed it, whatever the clocks show and whatever a clean-up
// did to the folder's files. daemon.lock is the holder's record, written
// whole through a rename at every heartbeat: "PID START_TICKS BEAT_MS
// STATE\n", the beat on the monotonic clock (BEAT_MS zero-padded to 20
// digits, STATE "start" or "ready"). It carries no lock of its own: a record
// removed or replaced by a clean-up is back at the holder's next beat, and it
// is believed only for a process working in the data folder (a record copied
// from another vault names that vault's daemon).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/error.h"
#include "core/vault/vault_paths.h"
#include "platform/folder_lock.h"
#include "platform/process_status.h"

namespace tw {

// A holder whose heartbeat is older than this has stopped or is stuck.
inline constexpr std::chrono::seconds kHeartbeatSilence{15};

fs::path daemon_lock_path(const fs::path& root);

// What the data folder's lock and daemon.lock tell about its daemon.
struct DaemonProbe {
  // A daemon serves the data folder: it holds the folder's lock, whatever
  // its heartbeat shows.
  bool held = false;
  // The holder, once its record names a process that runs in this data
  // folder (a daemon writes it right after taking the lock, and again at
  // every beat).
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

// The one answer to whether a daemon serves the data folder `root`: the
// folder's lock, and its holder's record. Never waits for the lock; a record
// not written yet is looked at again for up to two seconds, after which the
// holder stays unknown (until its next beat, after a clean-up removed the
// record). Every problem reads as no daemon. Touches nothing.
DaemonProbe probe_daemon(const fs::path& root);

// The lock held by the running daemon; released when dropped, or by the
// kernel when the process dies.
class DaemonClaim {
 public:
  // Takes the lock of the data folder that `paths` hold (hold_vault) for
  // this process; nothing when another daemon holds it. The error means the
  // folder cannot be locked.
  static Result<std::optional<DaemonClaim>> take(const VaultPaths& paths);

  // Writes the record of a heartbeat now, and whether the daemon is ready,
  // into the locked folder, while it is still a whole vault (a folder being
  // deleted gets nothing made again in it). A failure is ignored: the record
  // then ages, as a stuck daemon's does, and the next beat tries again.
  void beat(bool ready);

 private:
  DaemonClaim(VaultPaths paths, platform::FolderLock lock, platform::ProcessIdentity self)
      : paths_(std::move(paths)), lock_(std::move(lock)), self_(self) {}
  VaultPaths paths_;
  platform::FolderLock lock_;
  platform::ProcessIdentity self_;
};

}  // namespace tw
