// Adding and removing watched folders, and the scan that registers and
// records the text files found below them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "core/record/record.h"
#include "core/record/record_failure.h"
#include "core/support/batch_progress.h"
#include "core/vault/vault_paths.h"

namespace tw {

// The registered documents without a version that a scan finishing
// baselines recorded: those an interrupted scan registered but never
// reached. Counted apart from the files a scan newly registers.
struct FinishedBaselines {
  uint64_t recorded = 0;   // a version was committed
  uint64_t unchanged = 0;  // recording committed nothing
  uint64_t errors = 0;     // recording failed; the next scan tries again
  uint64_t total() const { return recorded + unchanged + errors; }
  bool operator==(const FinishedBaselines&) const = default;
};

// What one scan of the watched folders did. registered is the sum of
// recorded, unchanged and errors.
struct WatchScanReport {
  uint64_t registered = 0;  // files newly added to registry.json by this scan
  uint64_t recorded = 0;    // of those, a version was committed
  uint64_t unchanged = 0;   // of those, recording committed nothing
  uint64_t errors = 0;      // of those, recording failed; the next scan tries again
  // Registered documents without a version that this scan recorded too
  // (only when asked to finish baselines), in none of the counters above.
  FinishedBaselines finished;
  // One per failed recording, new files and finished baselines alike, with
  // the reason.
  std::vector<RecordFailure> failures;
  // Files found that can never be recorded, counted in none of the above: a
  // name without a repository key (not UTF-8, or holding a backslash), a
  // path longer than the system takes. Never registered; named at every scan.
  std::vector<RecordFailure> refused;
  // Why the scan stopped before its end, after recording began (the hash
  // cache could not be written, as on a full disk); empty when it did not.
  // What it stored stays; the next scan records the rest.
  std::string incomplete;
  bool operator==(const WatchScanReport&) const = default;
};

// Whether a scan also records the registered documents below the watched
// folders that have no version yet: those an interrupted scan registered
// but never reached.
enum class Baselines { new_files_only, finish };

// Adds the canonical form of folder `dir` to watch.json; false when it is
// listed already; refuses a folder nested with a listed one.
Result<bool> watch_dir(const VaultPaths& paths, const std::filesystem::path& dir);

// Removes every entry equal to the absolute form of `dir`; false when none was.
Result<bool> unwatch_dir(const VaultPaths& paths, const std::filesystem::path& dir);

// Stops watching `dir`: unwatch_dir, then the registry entries below it are
// removed. Both lists take one absolute form of `dir`, so that a relative
// path cannot leave the folder's entries behind. The number of entries
// removed; nothing when the folder was not watched (the registry untouched).
Result<std::optional<uint64_t>> unwatch_folder(const VaultPaths& paths,
                                               const std::filesystem::path& dir);

// Registers every unregistered text file below the watched folders and
// records a first version of each with the source "scan".
Result<WatchScanReport> scan_watched_dirs(const VaultPaths& paths);

// The same with a recorder that a longer batch keeps (the daemon), telling
// `progress` (when set) before each file it records and once at the end.
Result<WatchScanReport> scan_watched_dirs(const VaultPaths& paths, Recorder& recorder,
                                          const BatchProgress& progress,
                                          Baselines baselines = Baselines::new_files_only);

}  // namespace tw
