// The daemon: records the edits other programs make to registered documents
// and to text files in watched folders, runs catch-up scans, follows changes
// of the lists, keeps its heartbeat and exits on the stop flag.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/error.h"
#include "core/daemon/watch_set.h"
#include "core/record/record.h"
#include "core/record/record_failure.h"
#include "core/support/monotonic_clock.h"
#include "core/vault/vault_paths.h"
#include "platform/file_watcher.h"

namespace tw {

using WatcherFactory =
    std::function<Result<std::unique_ptr<platform::FileWatcher>>(platform::WatchHandler)>;

// The periods of the loop; the program uses these values, tests shorten them.
struct DaemonTimings {
  // Rewrite of daemon.pid.
  std::chrono::milliseconds heartbeat{5000};
  // How often the loop looks for daemon.stop.
  std::chrono::milliseconds stop_check{500};
  // Stamps of registry.json and watch.json compared, missing folders retried.
  std::chrono::milliseconds list_check{30000};
  // Quiet time after a watcher overflow before the full catch-up scan.
  std::chrono::milliseconds overflow_cooldown{30000};
  // Pauses before each new attempt at a recording that failed. Each attempt
  // waits up to the lock's 10 s for another writer; one still committing a
  // large file, or stopped with Ctrl-Z and resumed, is done within seconds
  // to a few minutes: four attempts spread over more than three minutes
  // outlast that with room to spare. What still fails then (a file Fossil
  // refuses, one grown too large) waits for its next save or the next scan.
  std::vector<std::chrono::milliseconds> record_retries{
      std::chrono::seconds(5), std::chrono::seconds(15), std::chrono::seconds(45),
      std::chrono::seconds(135)};
};

// What the daemon takes from its surroundings.
struct DaemonDeps {
  std::shared_ptr<MonotonicClock> clock;
  WatcherFactory make_watcher;
  DaemonTimings timings;
};

// The daemon's dependencies as the program runs it: the steady clock, the
// system's file watcher and the program's timings.
DaemonDeps real_daemon_deps();

// Runs the daemon for the data folder of open_vault() until the stop flag
// or the data folder's replacement at its path (success), or an error that
// ends it. Prints nothing.
Status daemon_main(const DaemonDeps& deps);

// The names in a watched folder that can never be recorded (no repository
// key), each logged once in a daemon's life rather than at every scan.
using RefusedNames = std::unordered_set<std::string>;

// One catch-up scan of the watched folders and the registered files, with
// its daemon.log lines given to `log` (each summary followed by one line per
// file that failed, and a line for each refused name not in `refused` yet,
// which is then added), recording through `recorder`. Never fails; returns
// the files that could not be recorded, for the daemon to try again.
std::vector<RecordFailure> catch_up_scan(const VaultPaths& paths, Recorder& recorder,
                                         RefusedNames& refused, const LogSink& log);

// A changed file's path as text, mapped to the instant it is handled: once
// quiet for the debounce time, once the throttle's interval has passed, or
// after the pause before another attempt at a failed recording.
using PendingMap = std::map<std::string, MonoTime>;

// The keys due at `now` (due instant at or before it), in map order. Removes
// nothing.
std::vector<std::string> drain_due_paths(const PendingMap& pending, MonoTime now);

}  // namespace tw
