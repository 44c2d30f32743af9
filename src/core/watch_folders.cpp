/*
 * Keeps the list of watched folders and registers the text files found under them. Each call loads
 * the watch list whole and saves it whole after changing it. watch_dir stores a folder's canonical
 * path and refuses one nested with a listed folder. unwatch_dir removes entries by match key.
 * scan_watched_dirs walks every listed folder, adds unknown files to the registry, saves the
 * registry, then records a first version of each new file.
 */
#include "core/watch_folders.h"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/path_text.h"
#include "core/ignore_list.h"
#include "core/path_match.h"
#include "core/record.h"
#include "core/registry.h"
#include "core/text_walk.h"
#include "core/vault_key.h"
#include "core/watch_list.h"
#include "platform/files.h"

namespace tw {

// Returns false when a folder with the same match key is already listed, and true when it was
// added.
Result<bool> watch_dir(const VaultPaths& paths, const fs::path& dir) {
  auto canon = platform::canonical(dir);
  if (!canon) {
    return std::move(canon).error().context(fmt::format("目录不存在:{}", path_text(dir)));
  }
  auto info = platform::file_info(*canon);
  if (!info || info->kind != platform::FileKind::directory) {
    return Error(fmt::format("不是目录:{}", path_text(*canon)));
  }
  auto list = load_watch_list(paths);
  if (!list) return std::move(list).error();
  const std::string key = path_match_key(*canon);
  for (const std::string& listed : *list) {
    const std::string listed_key = path_match_key(listed);
    if (key == listed_key) return false;
    // Both directions are refused, a folder under a listed one and a listed one under the new
    // folder, so no file is reached from two entries.
    if (key_lies_under(key, listed_key) || key_lies_under(listed_key, key)) {
      return Error(fmt::format("与已守望目录嵌套:{}(无须重复守望)", listed));
    }
  }
  list->push_back(canon->native());
  if (Status saved = save_watch_list(paths, *list); !saved) return std::move(saved).error();
  return true;
}

// Uses abs_path, not canonical, and erases every listed entry whose key matches that absolute
// form; false means none matched.
Result<bool> unwatch_dir(const VaultPaths& paths, const fs::path& dir) {
  auto absolute = abs_path(dir);
  if (!absolute) return std::move(absolute).error();
  auto list = load_watch_list(paths);
  if (!list) return std::move(list).error();
  const std::string key = path_match_key(*absolute);
  const size_t removed = std::erase_if(
      *list, [&](const std::string& listed) { return path_match_key(listed) == key; });
  // Nothing changed, so the list file is not rewritten.
  if (removed == 0) return false;
  if (Status saved = save_watch_list(paths, *list); !saved) return std::move(saved).error();
  return true;
}

Result<WatchScanReport> scan_watched_dirs(const VaultPaths& paths) {
  WatchScanReport report;
  auto folders = load_watch_list(paths);
  if (!folders) return std::move(folders).error();
  if (folders->empty()) return report;

  const IgnoreSet ignore = load_ignore_set(paths);
  auto registry = load_registry(paths);
  if (!registry) return std::move(registry).error();

  std::unordered_set<std::string> known;
  // Paths are compared as exact path_text strings.
  for (const RegEntry& entry : *registry) known.insert(entry.path);

  std::vector<fs::path> fresh;
  for (const std::string& folder : *folders) {
    for (fs::path& file : walk_text_files(folder, ignore)) {
      std::string text = path_text(file);
      // Inserted as found, so a folder listed twice registers nothing twice.
      if (!known.insert(text).second) continue;
      registry->push_back(RegEntry::full(std::move(text)));
      fresh.push_back(std::move(file));
    }
  }
  // With no new file, the registry is left untouched on disk.
  if (fresh.empty()) return report;

  // The entries are on disk before the first baseline, which may take long.
  if (Status saved = save_registry(paths, *registry); !saved) return std::move(saved).error();

  // Counts every new entry, including those whose record_file fails below.
  report.registered = fresh.size();
  for (const fs::path& file : fresh) {
    // An error on one file is counted and the loop goes on; true means a version was recorded and
    // false means nothing changed.
    auto committed = record_file(paths, file, "scan", std::nullopt);
    if (!committed) {
      ++report.errors;
    } else if (*committed) {
      ++report.recorded;
    } else {
      ++report.unchanged;
    }
  }
  return report;
}

}  // namespace tw
