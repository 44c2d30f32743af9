// Where the data folder is, and the names of the files in it.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/open_folder.h"

namespace tw {

namespace fs = std::filesystem;

// The paths of one data folder: names only, or (once held) paths that reach
// the folder through one descriptor of it.
struct VaultPaths {
  fs::path root;
  fs::path repo;       // vault.fossil
  fs::path checkout;   // the shadow work area
  fs::path hashcache;  // hashcache.json
  fs::path registry;   // registry.json
  fs::path config;     // config.toml
  fs::path watch;      // watch.json
  fs::path index;      // index.db
  // A file whose appearance ends this process's waits for the vault lock at
  // once: the daemon's stop flag, so that a stop request is never held up
  // behind another writer's lock. Empty by default: waits run their course.
  fs::path stop_flag;
  // The data folder as it is named (TARNWICK_HOME, ~/.tarnwick): what people
  // are shown and what another process is told. `root` unless held.
  fs::path named;
  // The data folder held open, once it is (hold_vault): every path above
  // then reaches it through this one descriptor (`root` is
  // "/proc/self/fd/N"), and so do Fossil's children, which start in the
  // checkout reached so. Moved away, it is still the folder written;
  // deleted, nothing can be made in it again; another folder put in its
  // place is never reached. The vault lock is taken only while `named`
  // still leads to it and it still holds vault.fossil (vault_stands).
  std::shared_ptr<const platform::OpenFolder> held;
  // Held: what the first taker of the vault lock in this process does once,
  // for every copy of these paths (lock_vault).
  std::shared_ptr<std::once_flag> first_lock;

  // `path`, one of the paths above or below them, as people are shown it:
  // the held folder's descriptor path replaced by its name.
  fs::path shown(const fs::path& path) const;
  // Every such path in `text`, or in the texts of `error`, likewise.
  std::string shown_text(std::string_view text) const;
  Error shown(Error error) const;
};

// Whether the folder held is still a whole vault: not deleted, and holding
// vault.fossil (a folder being deleted loses it). Wherever it is now; always
// true for paths that are names only.
bool vault_whole(const VaultPaths& paths);
bool vault_whole(const platform::OpenFolder& held);
// Whether the data folder is still the vault this process holds: whole, and
// still at its name. Always true for paths that are names only.
bool vault_stands(const VaultPaths& paths);

// The home folder: USERPROFILE, else HOME. Without either the process ends
// with "无法定位用户目录(USERPROFILE/HOME)" and exit code 101.
fs::path home_dir();

// TARNWICK_HOME exactly as set; else ~/.tarnwick when it exists, else the
// former ~/.ombrel when that exists, else ~/.tarnwick. Creates nothing.
fs::path data_dir();

// The names of the files of the data folder `root`; nothing is touched.
VaultPaths vault_paths(const fs::path& root);

// The paths of the folder `folder`, held open, named `named`.
VaultPaths held_vault_paths(std::shared_ptr<const platform::OpenFolder> folder,
                            const fs::path& named);

// The paths of data_dir(), or an error when its vault.fossil is missing
// ("vault 不存在") or cannot be looked for: a data folder that is not a
// folder, or that this user may not enter.
Result<VaultPaths> open_vault();

// The paths of the data folder `paths` names, held open from now on: what a
// process that writes the vault works with, so that every write reaches the
// folder it opened and locks, wherever that folder is moved, and never one
// put in its place. Paths held already are returned as they are.
Result<VaultPaths> hold_vault(const VaultPaths& paths);

}  // namespace tw
