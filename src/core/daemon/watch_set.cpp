/*
 * Builds the daemon's view of what to watch from registry.json and watch.json, and turns that view
 * into file-watcher watches. load_watch_set reads the lists together with their stamps, and
 * refresh_watch_set rereads them only when a stamp has changed. rebuild_watches collects a
 * recursive watch for each existing watched folder outside the data folder. It then adds a
 * non-recursive watch on the parent of each live registered file that those folders do not cover.
 * Finally it brings the watcher in line with the previous `watched` list and replaces that list.
 */
#include "core/daemon/watch_set.h"

#include <fmt/format.h>

#include "base/path_text.h"
#include "core/lists/registry.h"
#include "core/lists/watch_list.h"
#include "core/vault/data_folder_fence.h"
#include "core/vault/path_match.h"
#include "platform/files.h"

namespace tw {
namespace {

// The names of a path between its separators, empty ones dropped.
std::vector<std::string_view> names_of(const std::string& text) {
  // For "/a//b/" the names are "a" and "b"; the views point into `text`, which must outlive them.
  std::vector<std::string_view> names;
  std::string_view rest(text);
  while (!rest.empty()) {
    const size_t slash = rest.find('/');
    const std::string_view name = rest.substr(0, slash);
    if (!name.empty()) names.push_back(name);
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return names;
}

bool is_live(const RegEntry& entry) {
  // A plain entry has no deletion mark, so it always counts.
  return entry.form == RegEntry::Form::plain || !entry.deleted;
}

void want(std::vector<Watch>& wanted, fs::path path, platform::WatchMode mode) {
  for (const Watch& w : wanted) {
    if (same_path(w.path, path)) return;
  }
  wanted.push_back(Watch{std::move(path), mode});
}

}  // namespace

ListStamp list_stamp(const fs::path& file) {
  auto info = platform::file_info(file);
  if (!info) return ListStamp{};
  // A file whose info cannot be read gets the default stamp.
  return ListStamp{true, info->size, std::make_pair(info->mtime_s, info->mtime_ns)};
}

WatchSet load_watch_set(const VaultPaths& paths) {
  WatchSet set;
  // Stamped before reading: a list replaced while it is read then differs
  // from its stamp and is read again, never missed.
  set.registry_stamp = list_stamp(paths.registry);
  set.watch_stamp = list_stamp(paths.watch);
  if (auto entries = load_registry(paths)) {
    for (const RegEntry& entry : *entries) {
      if (is_live(entry)) set.registered.insert(entry.path);
    }
  }
  set.ignore = load_ignore_set(paths);
  if (auto folders = load_watch_list(paths)) set.folders = std::move(*folders);
  return set;
}

void refresh_watch_set(WatchSet& set, const VaultPaths& paths) {
  if (list_stamp(paths.registry) == set.registry_stamp &&
      list_stamp(paths.watch) == set.watch_stamp) {
    return;
  }
  set = load_watch_set(paths);
}

bool same_path(const fs::path& a, const fs::path& b) {
  const std::string& x = a.native();
  const std::string& y = b.native();
  const bool x_rooted = !x.empty() && x.front() == '/';
  const bool y_rooted = !y.empty() && y.front() == '/';
  // Only the names are compared, so "/a/b/" and "/a//b" match while "a/b" and "/a/b" do not; links
  // and ".." are not resolved.
  return x_rooted == y_rooted && names_of(x) == names_of(y);
}

std::vector<std::optional<fs::path>> watchable_folders(const std::vector<std::string>& folders) {
  std::vector<std::optional<fs::path>> out;
  out.reserve(folders.size());
  for (const std::string& folder : folders) {
    auto canon = platform::canonical(folder);
    // A folder that cannot be resolved keeps its slot as nothing, so `out` matches `folders` index
    // for index.
    out.push_back(canon ? std::optional<fs::path>(std::move(*canon)) : std::nullopt);
  }
  return out;
}

Status rebuild_watches(const VaultPaths& paths, platform::FileWatcher& watcher,
                       std::vector<Watch>& watched, const LogSink& log) {
  // A list that cannot be read ends the rebuild with its error before any watch has changed.
  TW_TRY_ASSIGN(auto folders, load_watch_list(paths));
  const DataFolderFence fence = DataFolderFence::of(paths);
  std::vector<Watch> wanted;
  std::vector<std::string> covering;
  for (const std::optional<fs::path>& canon : watchable_folders(folders)) {
    // A folder that does not exist yet gets its watch at a later rebuild.
    if (!canon || fence.holds(*canon)) continue;
    want(wanted, *canon, platform::WatchMode::recursive);
  }
  // Taken before any registered file is added, so only the recursive folder watches can cover a
  // registered file's parent.
  for (const Watch& w : wanted) covering.push_back(w.path.native());

  TW_TRY_ASSIGN(auto entries, load_registry(paths));
  for (const RegEntry& entry : entries) {
    if (!is_live(entry)) continue;
    auto canon = platform::canonical(entry.path);
    if (!canon) continue;
    fs::path folder = canon->parent_path();
    // An empty parent, or one equal to the path itself as at the root, cannot be watched as a
    // folder.
    if (folder.empty() || folder == *canon || fence.holds(folder)) continue;
    if (is_under_watched_dir(folder, covering)) continue;
    want(wanted, std::move(folder), platform::WatchMode::non_recursive);
  }

  auto add = [&](const Watch& w) {
    if (Status s = watcher.watch(w.path, w.mode); !s) {
      log(fmt::format("监听 {} 失败: {}", path_text(w.path), s.error().render()));
    }
  };
  // A watch already held in the same mode is left alone; a change of mode needs an unwatch before
  // the new watch.
  for (const Watch& w : wanted) {
    const Watch* held = nullptr;
    for (const Watch& h : watched) {
      if (same_path(h.path, w.path)) {
        held = &h;
        break;
      }
    }
    if (held == nullptr) {
      add(w);
    } else if (held->mode != w.mode) {
      watcher.unwatch(held->path);
      add(w);
    }
  }
  // Held watches that are no longer wanted are removed, after the additions.
  for (const Watch& h : watched) {
    bool still = false;
    for (const Watch& w : wanted) still = still || same_path(h.path, w.path);
    if (!still) watcher.unwatch(h.path);
  }
  // From here `watched` lists the wanted set, the state the next rebuild compares against.
  watched = std::move(wanted);
  return ok();
}

}  // namespace tw
