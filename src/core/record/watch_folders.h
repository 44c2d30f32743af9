// Adding and removing watched folders, and the scan that registers and
// records the text files found below them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "base/error.h"
#include "core/record/record.h"
#include "core/record/record_failure.h"
#include "core/support/batch_progress.h"
#include "core/vault/vault_paths.h"

namespace tw {

// What one scan of the watched folders did. registered is the sum of
// recorded, unchanged and the errors of recording; errors also counts the
// files found that could not be registered at all (a name without a
// repository key, a path too long for the system).
struct WatchScanReport {
  uint64_t registered = 0;  // files newly added to registry.json
  uint64_t recorded = 0;    // of those, a version was committed
  uint64_t unchanged = 0;   // of those, recording committed nothing
  uint64_t errors = 0;      // failed: refused by registration, or recording failed
  // One per error: the refused files first, then the failed recordings.
  std::vector<RecordFailure> failures;
  bool operator==(const WatchScanReport&) const = default;
};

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
// `progress` (when set) before each new file and once at the end.
Result<WatchScanReport> scan_watched_dirs(const VaultPaths& paths, Recorder& recorder,
                                          const BatchProgress& progress);

}  // namespace tw
