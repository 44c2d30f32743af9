#include "core/record/scan.h"

#include <fmt/format.h>

#include <chrono>
#include <limits>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "core/fossil/checkout_files.h"
#include "core/fossil/fossil_answer.h"
#include "core/fossil/fossil_commands.h"
#include "core/lists/hashcache.h"
#include "core/lists/registry.h"
#include "core/record/checkout_leftovers.h"
#include "core/record/commit_date.h"
#include "core/record/record.h"
#include "core/vault/data_folder_fence.h"
#include "core/vault/fossil_name.h"
#include "core/vault/vault_key.h"
#include "core/vault/vault_lock.h"
#include "platform/files.h"
#include "platform/wall_clock.h"

namespace tw {
namespace {

int64_t scan_time() {
  return std::max<int64_t>(0, platform::now_unix_seconds());
}

// A folder or a link where a document was registered means the document
// itself is gone.
bool is_present(const fs::path& p) {
  auto self = platform::link_info(p);
  if (!self || self->kind == platform::FileKind::symlink) return false;
  auto target = platform::file_info(p);
  return target && target->kind != platform::FileKind::directory;
}

// Fossil's answers when the removal was committed by an earlier scan whose
// hashcache.json write then failed: the file is no longer managed.
bool removal_already_recorded(const Error& e) {
  return e.kind() == ErrorKind::not_found || is_nothing_changed(e);
}

Status confirm_deletion(const VaultPaths& paths, Recorder& recorder, const std::string& p) {
  TW_TRY_ASSIGN(auto key, vault_key(paths, fs::path(p)));
  TW_TRY_ASSIGN(auto lock, lock_vault(paths));
  HashCacheStore& held = recorder.hashcache();
  TW_TRY_ASSIGN(auto cache, held.current(lock));
  // Never recorded: the repository holds nothing to remove, though an add
  // whose commit never came may be left in the checkout.
  if (cache->count(key) == 0) {
    undo_adds_of_gone_documents(paths);
    return ok();
  }

  const std::string file = key_to_native_path(key);
  // Fossil takes a name that is also a folder of the checkout for all that
  // lies below it: a document whose removal was committed when a folder of
  // its name took its place must not take that folder's documents along.
  // A checkout that cannot be read leaves the answer to Fossil.
  auto managed = checkout_entry(paths, fossil_name(key));
  const bool still_managed = !managed || *managed;
  Status rm = still_managed ? fossil_rm(paths.checkout, file) : ok();
  if (!rm && !removal_already_recorded(rm.error())) return rm;
  if (rm && still_managed) {
    const std::string comment =
        fmt::format("[scan] {}\n文件已从磁盘消失,{} 次扫描确认删除(历史保留,restore 可复活)", key,
                    kDeleteConfirmScans);
    auto commit =
        fossil_commit(paths.checkout, file, comment, commit_date(paths, key, std::nullopt));
    if (!commit && !removal_already_recorded(commit.error())) return std::move(commit).error();
  }
  TW_TRY(held.remove(key, lock));
  // A shadow copy left behind is harmless: Fossil no longer manages it.
  (void)platform::remove_file(shadow_path(paths, key));
  return ok();
}

// The path an entry stands for, resolved through links when it exists, for
// the data-folder test.
fs::path resolved(const std::string& p) {
  if (auto canon = platform::canonical(fs::path(p))) return *canon;
  return fs::path(p).lexically_normal();
}

// Writes the scan's bookkeeping into the registry as it is on disk now,
// under the lock: entries registered or removed by another process while the
// scan ran stay as that process left them.
Status save_scan_bookkeeping(const VaultPaths& paths, const std::vector<RegEntry>& scanned,
                             const std::unordered_set<std::string>& dropped) {
  TW_TRY_ASSIGN(auto lock, lock_vault(paths));
  TW_TRY_ASSIGN(auto current, load_registry(paths));
  std::unordered_map<std::string, const RegEntry*> by_path;
  for (const RegEntry& e : scanned) by_path[e.path] = &e;
  std::erase_if(current, [&](const RegEntry& e) { return dropped.count(e.path) > 0; });
  for (RegEntry& e : current) {
    if (auto it = by_path.find(e.path); it != by_path.end()) e = *it->second;
  }
  return save_registry(paths, current, lock);
}

}  // namespace

Result<ScanReport> scan_registered(const VaultPaths& paths) {
  Recorder recorder(paths, RecorderUse::batch);
  return scan_registered(paths, recorder, {});
}

Result<ScanReport> scan_registered(const VaultPaths& paths, Recorder& recorder,
                                   const BatchProgress& progress) {
  TW_TRY_ASSIGN(auto loaded, load_registry(paths));
  std::vector<RegEntry> entries = std::move(loaded);
  const int64_t now = scan_time();
  const DataFolderFence fence = DataFolderFence::of(paths);
  // Entries inside the data folder were never documents: they go without a version.
  std::unordered_set<std::string> dropped;
  std::erase_if(entries, [&](const RegEntry& e) {
    if (!fence.holds(resolved(e.path))) return false;
    dropped.insert(e.path);
    return true;
  });
  bool dirty = !dropped.empty();
  ScanReport report;

  uint64_t done = 0;
  for (RegEntry& e : entries) {
    if (progress) progress(done++, entries.size());
    const std::string& p = e.path;
    const bool full = e.form == RegEntry::Form::full;

    if (is_present(fs::path(p))) {
      auto committed = recorder.record(fs::path(p), "scan", std::nullopt);
      if (!committed) {
        const std::string reason = committed.error().render();
        report.lines.push_back({"✘ ", p, ": " + reason});
        report.failures.push_back({p, reason});
        ++report.errors;
        continue;
      }
      if (*committed) {
        report.lines.push_back({"✔ 已补录 ", p, ""});
        ++report.recorded;
      } else {
        report.lines.push_back({"○ 无变化 ", p, ""});
        ++report.unchanged;
      }
      if (full && e.deleted) {
        report.lines.push_back({"↩ 已复活(解除删除标记)", p, ""});
        ++report.revived;
      }
      // Only last_seen moving is not worth rewriting the list for.
      const bool only_seen_moved = full && e.last_seen && !e.deleted && e.missing == 0;
      e.form = RegEntry::Form::full;
      e.deleted = false;
      e.missing = 0;
      e.last_seen = now;
      if (!only_seen_moved) dirty = true;
      continue;
    }

    // A confirmed deletion stays as it is while the file stays away.
    if (full && e.deleted) continue;
    e.form = RegEntry::Form::full;
    if (e.missing < std::numeric_limits<uint32_t>::max()) ++e.missing;
    e.last_seen = now;
    dirty = true;
    if (e.missing < kDeleteConfirmScans) {
      report.lines.push_back(
          {"… ", p, fmt::format(" 已从磁盘消失(第 {}/{} 次确认)", e.missing, kDeleteConfirmScans)});
      ++report.pending;
      continue;
    }
    if (Status confirmed = confirm_deletion(paths, recorder, p); !confirmed) {
      // The count stays, so the next scan tries again.
      const std::string reason = confirmed.error().render();
      report.lines.push_back({"✖ 删除登记失败 ", p, ": " + reason});
      report.failures.push_back({p, reason});
      ++report.errors;
      continue;
    }
    report.lines.push_back({"✖ 已确认删除 ", p, "(历史保留,tarnwick restore 可复活)"});
    ++report.deleted;
    e.deleted = true;
    e.missing = 0;
  }

  if (progress) progress(entries.size(), entries.size());
  // The cache before the list: a deletion the list marks confirmed is never
  // tried again, so its entry must be gone first.
  TW_TRY(recorder.finish());
  if (dirty) {
    TW_TRY(save_scan_bookkeeping(paths, entries, dropped));
  }
  return report;
}

}  // namespace tw
