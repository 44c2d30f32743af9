// Starting and stopping the daemon from outside, through its control files
// in the data folder.
#pragma once

#include <chrono>
#include <filesystem>
#include <ostream>

#include "base/error.h"
#include "core/vault_paths.h"
#include "platform/process_ender.h"

namespace tw {

// How long the controls wait; the program uses these values, tests shorten
// them.
struct DaemonControlTimings {
  // start: looks for the new daemon's heartbeat.
  int start_polls = 30;
  std::chrono::milliseconds start_interval{100};
  // stop: looks for daemon.pid to disappear before the forced end.
  int stop_polls = 80;
  std::chrono::milliseconds stop_interval{100};
  // The quiet stop's shorter wait.
  int quiet_polls = 50;
  std::chrono::milliseconds quiet_interval{100};
};

// Starts `program` with the single argument "daemon", detached, in the data
// folder, unless a live daemon exists; without `boot` waits for its
// heartbeat. `program` is the running executable as found by the caller (its
// error is reported only when a start is needed). Console lines go to `out`.
Status start_daemon(const VaultPaths& paths, const Result<fs::path>& program, bool boot,
                    std::ostream& out, const DaemonControlTimings& timings);

// Asks the live daemon to exit through daemon.stop and, when it has not
// within the wait, ends it through `ender`. Console lines go to `out`.
Status stop_daemon(const VaultPaths& paths, platform::ProcessEnder& ender, std::ostream& out,
                   const DaemonControlTimings& timings);

// stop_daemon without output, with the shorter wait; never fails.
void stop_daemon_quiet(const VaultPaths& paths, platform::ProcessEnder& ender,
                       const DaemonControlTimings& timings);

// stop_daemon_quiet with the program's timings and the forced end of our own
// program.
void stop_daemon_quiet(const VaultPaths& paths);

}  // namespace tw
