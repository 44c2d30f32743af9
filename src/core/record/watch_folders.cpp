#include "core/record/watch_folders.h"

#include <fmt/format.h>

#include <climits>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/path_text.h"
#include "core/fossil/repository_db.h"
#include "core/lists/ignore_list.h"
#include "core/lists/registry.h"
#include "core/lists/watch_list.h"
#include "core/record/record.h"
#include "core/record/registration.h"
#include "core/record/text_walk.h"
#include "core/vault/data_folder_fence.h"
#include "core/vault/path_match.h"
#include "core/vault/vault_key.h"
#include "core/vault/vault_lock.h"
#include "platform/files.h"

namespace tw {

Result<bool> watch_dir(const VaultPaths& paths, const fs::path& dir) {
  auto canon = platform::canonical(dir);
  if (!canon) {
    return std::move(canon).error().context(fmt::format("目录不存在:{}", path_text(dir)));
  }
  auto info = platform::file_info(*canon);
  if (!info || info->kind != platform::FileKind::directory) {
    return Error(fmt::format("不是目录:{}", path_text(*canon)));
  }
  if (Status fenced = DataFolderFence::of(paths).refuse_inside(*canon, "守望"); !fenced) {
    return fenced.error();
  }
  // Read, changed and written under the lock, so that no parallel change is lost.
  TW_TRY_ASSIGN(auto lock, lock_vault(paths));
  TW_TRY_ASSIGN(auto list, load_watch_list(paths));
  const std::string key = path_match_key(*canon);
  for (const std::string& listed : list) {
    const std::string listed_key = path_match_key(listed);
    if (key == listed_key) return false;
    if (key_lies_under(key, listed_key) || key_lies_under(listed_key, key)) {
      return Error(fmt::format("与已守望目录嵌套:{}(无须重复守望)", listed));
    }
  }
  list.push_back(canon->native());
  TW_TRY(save_watch_list(paths, list, lock));
  return true;
}

Result<bool> unwatch_dir(const VaultPaths& paths, const fs::path& dir) {
  TW_TRY_ASSIGN(auto absolute, abs_path(dir));
  TW_TRY_ASSIGN(auto lock, lock_vault(paths));
  TW_TRY_ASSIGN(auto list, load_watch_list(paths));
  const std::string key = path_match_key(absolute);
  const size_t removed =
      std::erase_if(list, [&](const std::string& listed) { return path_match_key(listed) == key; });
  if (removed == 0) return false;
  TW_TRY(save_watch_list(paths, list, lock));
  return true;
}

namespace {

// What the walks of the watched folders found that the registry does not
// list yet, in the order found (nothing inside the data folder), and what
// they could not take.
struct Unregistered {
  std::vector<fs::path> files;
  std::vector<RecordFailure> refused;
};

// Why a path found by a walk can never become a document: its name has no
// repository key (a backslash, bytes that are not UTF-8), its escaped Fossil
// name is longer than a file name may be, or it is longer than the system
// takes. The path keeps its bytes, for a terminal to show them.
RecordFailure refusal(const fs::path& path, const Error& why) {
  return RecordFailure{path.native(), why.render()};
}

Unregistered unregistered_files(const VaultPaths& paths, const WatchList& folders,
                                const IgnoreSet& ignore, const DataFolderFence& fence,
                                std::unordered_set<std::string> known) {
  Unregistered out;
  for (const std::string& folder : folders) {
    TextWalk walk = walk_text_files(folder, ignore, &fence);
    for (fs::path& file : walk.files) {
      // Registered under a lossy name, it would pass for deleted at the
      // next scan while it is on disk.
      if (auto key = storable_vault_key(paths, file); !key) {
        out.refused.push_back(refusal(file, key.error()));
        continue;
      }
      // Inserted as found, so a folder listed twice registers nothing twice.
      if (known.insert(path_text(file)).second) out.files.push_back(std::move(file));
    }
    for (const fs::path& path : walk.too_long) {
      out.refused.push_back(
          refusal(path, Error(fmt::format("路径长度超过系统上限({} 字节),无法记录", PATH_MAX))));
    }
  }
  return out;
}

std::unordered_set<std::string> registered_paths(const std::vector<RegEntry>& registry) {
  std::unordered_set<std::string> known;
  for (const RegEntry& entry : registry) known.insert(entry.path);
  return known;
}

}  // namespace

Result<std::optional<uint64_t>> unwatch_folder(const VaultPaths& paths, const fs::path& dir) {
  TW_TRY_ASSIGN(auto absolute, abs_path(dir));
  TW_TRY_ASSIGN(auto removed, unwatch_dir(paths, absolute));
  if (!removed) return std::optional<uint64_t>();
  TW_TRY_ASSIGN(auto dropped, unregister_under_dir(paths, absolute));
  return std::optional<uint64_t>(dropped);
}

Result<WatchScanReport> scan_watched_dirs(const VaultPaths& paths) {
  Recorder recorder(paths, RecorderUse::batch);
  return scan_watched_dirs(paths, recorder, {});
}

namespace {

// The registered documents below the watched folders that are on disk and
// of which the repository holds no version: the baselines an interrupted
// scan never made. Those with a hash-cache entry have been recorded.
std::vector<fs::path> unfinished_baselines(const VaultPaths& paths, const WatchList& folders,
                                           const std::vector<RegEntry>& registry,
                                           Recorder& recorder) {
  std::vector<fs::path> found;
  auto cache = recorder.hashcache().current();
  std::optional<RepositoryDb> repo;
  for (const RegEntry& entry : registry) {
    if (entry.deleted || !is_under_watched_dir(fs::path(entry.path), folders)) continue;
    auto key = vault_key(paths, fs::path(entry.path));
    if (!key || (cache && (*cache)->count(*key) > 0)) continue;
    auto info = platform::link_info(fs::path(entry.path));
    if (!info || info->kind != platform::FileKind::regular) continue;
    if (!repo) {
      auto opened = RepositoryDb::open(paths);
      if (!opened) return found;  // Fossil will say what is wrong with it
      repo.emplace(std::move(*opened));
    }
    auto newest = repo->newest_version_time(*key);
    if (newest && !*newest) found.emplace_back(entry.path);
  }
  return found;
}

}  // namespace

Result<WatchScanReport> scan_watched_dirs(const VaultPaths& paths, Recorder& recorder,
                                          const BatchProgress& progress, Baselines baselines) {
  WatchScanReport report;
  TW_TRY_ASSIGN(auto folders, load_watch_list(paths));
  if (folders.empty()) return report;

  const IgnoreSet ignore = load_ignore_set(paths);
  TW_TRY_ASSIGN(auto registry, load_registry(paths));
  // The walk, which may take long, runs without the lock.
  Unregistered found = unregistered_files(paths, folders, ignore, DataFolderFence::of(paths),
                                          registered_paths(registry));
  // What cannot be taken is named at every scan, never registered or counted.
  report.refused = std::move(found.refused);

  std::vector<fs::path> fresh;
  if (!found.files.empty()) {
    // The registry is read again under the lock: whatever another process
    // registered meanwhile is kept, and registered only once.
    TW_TRY_ASSIGN(auto lock, lock_vault(paths));
    TW_TRY_ASSIGN(registry, load_registry(paths));
    std::unordered_set<std::string> known = registered_paths(registry);
    for (fs::path& file : found.files) {
      std::string text = path_text(file);
      if (!known.insert(text).second) continue;
      registry.push_back(RegEntry::full(std::move(text)));
      fresh.push_back(std::move(file));
    }
    // The entries are on disk before the first baseline, which may take long.
    if (!fresh.empty()) {
      TW_TRY(save_registry(paths, registry, lock));
    }
  }
  // The new files first, then the baselines an interrupted scan left.
  std::vector<fs::path> unfinished;
  if (baselines == Baselines::finish) {
    std::unordered_set<std::string> taken;
    for (const fs::path& file : fresh) taken.insert(path_text(file));
    for (fs::path& file : unfinished_baselines(paths, folders, registry, recorder)) {
      if (!taken.contains(path_text(file))) unfinished.push_back(std::move(file));
    }
  }
  const uint64_t total = fresh.size() + unfinished.size();
  if (total == 0) return report;

  report.registered = fresh.size();
  uint64_t done = 0;
  const auto record = [&](const fs::path& file, uint64_t& recorded, uint64_t& unchanged,
                          uint64_t& errors) {
    if (progress) progress(done++, total);
    auto committed = recorder.record(file, "scan", std::nullopt);
    if (!committed) {
      ++errors;
      report.failures.push_back({path_text(file), committed.error().render()});
    } else if (*committed) {
      ++recorded;
    } else {
      ++unchanged;
    }
  };
  for (const fs::path& file : fresh) {
    record(file, report.recorded, report.unchanged, report.errors);
  }
  FinishedBaselines& finished = report.finished;
  for (const fs::path& file : unfinished) {
    record(file, finished.recorded, finished.unchanged, finished.errors);
  }
  if (progress) progress(total, total);
  if (Status written = recorder.finish(); !written) report.incomplete = written.error().render();
  return report;
}

}  // namespace tw
