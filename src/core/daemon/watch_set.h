// The daemon's view of the two list files, used to judge events as they
// arrive, and the watches those lists ask for, applied to the watcher as a
// difference.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/error.h"
#include "core/lists/ignore_list.h"
#include "core/vault/vault_paths.h"
#include "platform/file_watcher.h"

namespace tw {

// What is kept of a list file to notice a change without reading it.
struct ListStamp {
  bool exists = false;
  uint64_t size = 0;                                     // 0 when absent
  std::optional<std::pair<int64_t, uint32_t>> modified;  // seconds, nanoseconds

  // Equal when both are absent, or both present with equal size and time.
  bool operator==(const ListStamp&) const = default;
};

// The stamp of `file`; an unreadable file is absent. Never fails.
ListStamp list_stamp(const fs::path& file);

struct WatchSet {
  // watch.json as stored; empty when missing or broken.
  std::vector<std::string> folders;
  ListStamp registry_stamp;
  ListStamp watch_stamp;
  // The path text of every registry entry not marked deleted; empty when
  // registry.json is missing or broken.
  std::unordered_set<std::string> registered;
  IgnoreSet ignore;
};

// Reads both lists and the ignore names. Never fails.
WatchSet load_watch_set(const VaultPaths& paths);

// Reloads `set` in place when either list file's stamp changed.
void refresh_watch_set(WatchSet& set, const VaultPaths& paths);

// One watch in force.
struct Watch {
  fs::path path;
  platform::WatchMode mode = platform::WatchMode::recursive;
  bool operator==(const Watch&) const = default;
};

// Where the daemon's messages go (daemon_log in the daemon).
using LogSink = std::function<void(std::string_view)>;

// True when `a` and `b` name the same path: compared name by name, exactly,
// so that repeated or trailing separators make no difference.
bool same_path(const fs::path& a, const fs::path& b);

// The canonical path of each listed folder, nothing for one that cannot be
// resolved (missing); a change of this list calls for a rebuild.
std::vector<std::optional<fs::path>> watchable_folders(const std::vector<std::string>& folders);

// Brings the watcher in line with the watches the lists ask for: each listed
// folder recursive, the folder of each registered document outside them
// non-recursive. Returns a list file's parse error before changing anything;
// a failed watch is logged and still counts as in force.
Status rebuild_watches(const VaultPaths& paths, platform::FileWatcher& watcher,
                       std::vector<Watch>& watched, const LogSink& log);

}  // namespace tw
