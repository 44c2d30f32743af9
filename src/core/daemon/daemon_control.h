// Starting and stopping the daemon from outside, through its control files
// in the data folder.
#pragma once

#include <chrono>
#include <filesystem>
#include <ostream>

#include "base/error.h"
#include "core/vault/vault_paths.h"
#include "platform/process_ender.h"

namespace tw {

// How long the controls wait; the program uses these values, tests shorten
// them.
struct DaemonControlTimings {
  // start: looks for the new daemon's heartbeat.
  int start_polls = 30;
  std::chrono::milliseconds start_interval{100};
  // stop: looks for the daemon to end before the forced end.
  int stop_polls = 80;
  std::chrono::milliseconds stop_interval{100};
  // The quiet stop's shorter wait.
  int quiet_polls = 50;
  std::chrono::milliseconds quiet_interval{100};
  // After the forced end: looks for the daemon to be gone.
  int end_polls = 50;
  std::chrono::milliseconds end_interval{100};
  // How long start and stop wait for a daemon to name itself in daemon.lock
  // again after a clean-up removed the record: its next heartbeat, due
  // within 5 s, and room for a loaded machine.
  std::chrono::milliseconds name_wait{8000};
};

// Starts `program` with the single argument "daemon", detached, in the data
// folder, unless a daemon holds the data folder's lock (one whose heartbeat
// has stopped is an error without `boot`: it must be stopped first); without
// `boot` waits until the daemon that holds the lock is ready. `program` is the
// running executable as found by the caller (its error is reported only when
// a start is needed). Console lines go to `out`.
Status start_daemon(const VaultPaths& paths, const Result<fs::path>& program, bool boot,
                    std::ostream& out, const DaemonControlTimings& timings);

// Asks the daemon that holds the data folder's lock to exit through
// daemon.stop and, when it has not within the wait, ends it through
// `ender`; reports it stopped only once it has let go of the lock and its
// process has ended. Console lines go to `out`.
Status stop_daemon(const VaultPaths& paths, platform::ProcessEnder& ender, std::ostream& out,
                   const DaemonControlTimings& timings);

// stop_daemon without output, with the shorter wait; never fails.
void stop_daemon_quiet(const VaultPaths& paths, platform::ProcessEnder& ender,
                       const DaemonControlTimings& timings);

// stop_daemon_quiet with the program's timings and the forced end of our own
// program.
void stop_daemon_quiet(const VaultPaths& paths);

}  // namespace tw
