// Moving the former product's data folder ~/.ombrel to ~/.tarnwick and
// rewriting the checkout's anchor in its relative form. Runs at the start of
// every process, is idempotent and never fails the run.
#pragma once

#include <filesystem>
#include <string>

#include "base/error.h"

namespace tw {

struct MigrateOutcome {
  enum class Kind { not_needed, migrated, anchor_repaired, failed };
  Kind kind = Kind::not_needed;
  // Why the job could not be finished; only for `failed`.
  std::string message;

  static MigrateOutcome not_needed() { return {Kind::not_needed, {}}; }
  static MigrateOutcome migrated() { return {Kind::migrated, {}}; }
  static MigrateOutcome anchor_repaired() { return {Kind::anchor_repaired, {}}; }
  static MigrateOutcome failed(std::string message) { return {Kind::failed, std::move(message)}; }
  bool operator==(const MigrateOutcome&) const = default;
};

// The outside effects of a move, replaced in tests (a rename cannot be made
// to fail by permissions when the tests run as root).
class MigrationSystem {
 public:
  virtual ~MigrationSystem() = default;
  // Renames folder `from` to `to` in one step; 0, or the errno of the failure.
  virtual int rename_folder(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  // Ends this user's programs of the former product; every failure ignored.
  virtual void end_former_programs() = 0;
};

// The system's own rename, and SIGKILL for this user's processes whose
// program file is named `ombrel` or `ombrel-gui`.
class RealMigrationSystem : public MigrationSystem {
 public:
  int rename_folder(const std::filesystem::path& from, const std::filesystem::path& to) override;
  void end_former_programs() override;
};

// Re-opens the checkout of data folder `root` on "../vault.fossil" and writes
// the marker; false when the marker and an anchor file are both present or
// there is no repository.
Result<bool> repair_anchor(const std::filesystem::path& root);

// repair_anchor for the moved folder: `migrated`, or `failed` naming the repair.
MigrateOutcome finish_migration(const std::filesystem::path& moved);

// The check of the home folder through `system`. Does nothing when
// TARNWICK_HOME is set; ends the process like data_dir() without a home
// folder.
MigrateOutcome migrate_data_dir(MigrationSystem& system);

// migrate_data_dir through the real system.
MigrateOutcome migrate_data_dir();

}  // namespace tw
