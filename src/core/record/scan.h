// The scan of registered files: brings the repository and registry.json up
// to date with the disk in one pass over the registry.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "core/record/record.h"
#include "core/record/record_failure.h"
#include "core/support/batch_progress.h"
#include "core/vault/vault_paths.h"

namespace tw {

// A registered file must be absent in this many scans in a row before its
// deletion is recorded.
inline constexpr uint32_t kDeleteConfirmScans = 2;

// One line of the report: the document's path between the words around it,
// kept apart so that a printer can show the path as a name.
struct ScanLine {
  std::string before;  // the leading marker and the words before the path
  std::string path;
  std::string after;  // the words after the path, a failure's reason included
  std::string text() const { return before + path + after; }
  bool operator==(const ScanLine&) const = default;
};

struct ScanReport {
  // One line per event, in registry order.
  std::vector<ScanLine> lines;
  uint64_t recorded = 0;   // recorded with a new version
  uint64_t unchanged = 0;  // recorded without a new version
  uint64_t pending = 0;    // missing, deletion not yet confirmed
  uint64_t deleted = 0;    // deletion confirmed in this scan
  uint64_t revived = 0;    // deletion mark lifted
  uint64_t errors = 0;     // recording or deletion confirmation failed
  // One per error, in registry order: the entry's path and the reason.
  std::vector<RecordFailure> failures;
};

// Records every present registered file with source "scan", counts missing
// ones and confirms their deletion after kDeleteConfirmScans scans, revives
// deleted ones that are back. Fails only on an unreadable registry, a failed
// write of the hash cache at its end or a failed registry write; per-file
// failures are report lines.
Result<ScanReport> scan_registered(const VaultPaths& paths);

// The same with a recorder that a longer batch keeps (the daemon), telling
// `progress` (when set) before each file and once at the end.
Result<ScanReport> scan_registered(const VaultPaths& paths, Recorder& recorder,
                                   const BatchProgress& progress);

}  // namespace tw
