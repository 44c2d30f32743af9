#include "core/setup/migration.h"

#include <fmt/format.h>

#include <cerrno>

#include "core/daemon/daemon_control.h"
#include "core/fossil/fossil_commands.h"
#include "core/fossil/repo_settings.h"
#include "core/vault/checkout_anchor.h"
#include "core/vault/vault_paths.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/process_scan.h"

namespace tw {
namespace {

constexpr std::string_view kMarker = "023\n";

std::string errno_text(int err) {
  return Error::from_errno(err).message();
}

// A rename that failed because the folder is no longer there: another
// process moved it meanwhile, which counts as a finished move.
bool already_moved(int err, const fs::path& former) {
  return err == ENOENT && !platform::link_info(former);
}

// A former folder beside the current one that holds no repository is a
// leftover; one with a repository is never merged, so it stays. Only a real
// folder is deleted, never a file or a link.
void remove_leftover_former(const fs::path& former) {
  if (!platform::is_real_folder(former)) return;
  if (platform::exists(former / "vault.fossil")) return;
  (void)platform::remove_folder_tree(former);
}

MigrateOutcome move_former(const fs::path& former, const fs::path& current,
                           MigrationSystem& system) {
  // A daemon on the former folder would keep writing into a moved folder.
  stop_daemon_quiet(vault_paths(former));
  // The anchor is made anew after the move.
  remove_anchor_files(former);

  const int first = system.rename_folder(former, current);
  if (first == 0 || already_moved(first, former)) return finish_migration(current);

  // Open files never block a rename on Linux; a busy folder is the one
  // failure that a running former program can cause.
  if (first == EBUSY && !platform::env_var("TARNWICK_MIGRATE_NO_KILL")) {
    system.end_former_programs();
  }
  const int second = system.rename_folder(former, current);
  if (second == 0 || already_moved(second, former)) return finish_migration(current);

  // The run goes on with the former folder, so its checkout must work again.
  if (platform::exists(former / "vault.fossil")) {
    (void)fossil_open_checkout(former / "checkout", kRelativeRepository);
  }
  return MigrateOutcome::failed(
      fmt::format("目录被占,搬家失败:{}(首次:{})", errno_text(second), errno_text(first)));
}

}  // namespace

int RealMigrationSystem::rename_folder(const fs::path& from, const fs::path& to) {
  return platform::rename_folder(from, to);
}

void RealMigrationSystem::end_former_programs() {
  (void)platform::kill_user_processes({"ombrel", "ombrel-gui"});
}

Result<bool> repair_anchor(const fs::path& root) {
  if (platform::exists(root / ".migrated") && has_anchor_file(root)) return false;
  const VaultPaths paths = vault_paths(root);
  if (!platform::exists(paths.repo)) return false;
  remove_anchor_files(root);
  TW_TRY(fossil_open_checkout(paths.checkout, kRelativeRepository));
  if (Status s = platform::write_file_atomic(root / ".migrated", kMarker); !s) {
    return std::move(s).error().context("写迁移标记失败");
  }
  // A vault of the former product may predate the setting; a failure here
  // only costs speed.
  (void)ensure_repo_checksum_off(paths);
  return true;
}

MigrateOutcome finish_migration(const fs::path& moved) {
  auto repaired = repair_anchor(moved);
  if (!repaired) {
    return MigrateOutcome::failed(
        fmt::format("搬家完成但锚点修复失败:{}", repaired.error().render()));
  }
  return MigrateOutcome::migrated();
}

MigrateOutcome migrate_data_dir(MigrationSystem& system) {
  if (platform::env_var("TARNWICK_HOME")) return MigrateOutcome::not_needed();
  const fs::path home = home_dir();
  const fs::path current = home / ".tarnwick";
  const fs::path former = home / ".ombrel";

  if (platform::exists(current)) {
    auto repaired = repair_anchor(current);
    remove_leftover_former(former);
    if (!repaired) {
      return MigrateOutcome::failed(fmt::format("锚点修复失败:{}", repaired.error().render()));
    }
    return *repaired ? MigrateOutcome::anchor_repaired() : MigrateOutcome::not_needed();
  }
  // Only a folder (or a link to one) is a former data folder; moving a file
  // there would leave ~/.tarnwick unusable.
  auto former_info = platform::file_info(former);
  if (!former_info || former_info->kind != platform::FileKind::directory) {
    return MigrateOutcome::not_needed();
  }
  return move_former(former, current, system);
}

MigrateOutcome migrate_data_dir() {
  RealMigrationSystem system;
  return migrate_data_dir(system);
}

}  // namespace tw
