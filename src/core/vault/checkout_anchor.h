// The files in which Fossil records which repository the checkout belongs to.
#pragma once

#include <filesystem>

#include "base/error.h"
#include "core/support/sqlite_db.h"
#include "core/vault/vault_paths.h"

namespace tw {

// How the checkout names its repository: relative to itself, so that Fossil,
// which reads that name against the checkout it was started in, always
// opens the repository beside the checkout it runs in, wherever the data
// folder has been moved since.
inline constexpr const char* kRelativeRepository = "../vault.fossil";

// Deletes `_FOSSIL_` and `.fslckout` in the checkout of data folder `root`,
// ignoring every failure.
void remove_anchor_files(const std::filesystem::path& root);

// True when either anchor file exists in the checkout of `root`.
bool has_anchor_file(const std::filesystem::path& root);

// The checkout's own SQLite file (".fslckout", else the older "_FOSSIL_"),
// opened writable, so that SQLite can roll back what a killed Fossil left.
Result<SqliteDb> open_anchor(const VaultPaths& paths);

// Makes the checkout of the data folder `paths` name its repository as
// kRelativeRepository when it names it otherwise (an absolute name, left by
// an older program or a migration); the caller holds the vault lock. A
// checkout that already does costs one read of its anchor. Nothing for a
// vault without an anchor.
Status anchor_repository_relative(const VaultPaths& paths);

}  // namespace tw
