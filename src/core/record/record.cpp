#include "core/record/record.h"

#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <functional>

#include "base/path_text.h"
#include "core/fossil/checkout_files.h"
#include "core/fossil/fossil_answer.h"
#include "core/fossil/fossil_commands.h"
#include "core/fossil/repo_settings.h"
#include "core/fossil/repository_db.h"
#include "core/history/line_count_notes.h"
#include "core/lists/hashcache.h"
#include "core/lists/settings.h"
#include "core/record/checkout_leftovers.h"
#include "core/record/commit_date.h"
#include "core/record/in_place_writes.h"
#include "core/record/record_rules.h"
#include "core/record/record_trace.h"
#include "core/support/sha256.h"
#include "core/vault/data_folder_fence.h"
#include "core/vault/vault_key.h"
#include "core/vault/vault_lock.h"
#include "platform/files.h"

namespace tw {
namespace {

// What recording saw of the document, taken once before any decision.
struct Snapshot {
  FileTimes times;
  std::string content;
  std::string hash;
  std::chrono::system_clock::time_point taken;
  // False for a text handed in that the file on disk no longer holds: its
  // times are not the file's.
  bool on_disk = true;
};

bool same_times(const FileStat& entry, const FileTimes& t) {
  return entry.size == t.size && entry.mtime_s == t.mtime_s && entry.mtime_ns == t.mtime_ns;
}

// Reads the document once: its content, with the size and time taken just
// before (a change in between shows as a late change later).
Result<Snapshot> take_snapshot(const fs::path& canon) {
  const std::string shown = path_text(canon);
  auto info = platform::file_info(canon);
  if (!info)
    return std::move(info).error().context(fmt::format("文件不存在(快照时已消失):{}", shown));
  auto times = mtime_of(*info);
  if (!times) return Error("mtime 早于 1970");
  // One byte beyond the limit tells a file that grew after the size gate.
  auto content = platform::read_file_prefix(canon, kMaxRecordBytes + 1);
  if (!content) return std::move(content).error().context(fmt::format("读取失败:{}", shown));
  if (content->size() > kMaxRecordBytes) {
    return Error(fmt::format("文件超过 {}MB 记录上限:{}", kMaxRecordBytes >> 20, shown));
  }
  Snapshot snap{*times, std::move(*content), {}, std::chrono::system_clock::now()};
  snap.hash = sha256_hex(snap.content);
  return snap;
}

FileStat fresh_entry(const Snapshot& snap, std::optional<uint64_t> last_commit) {
  return FileStat{snap.times.size, snap.times.mtime_s, snap.times.mtime_ns, snap.hash,
                  snap.hash,       last_commit,        std::nullopt};
}

// Writes the content into the checkout with a commit time of its own, so that
// Fossil, which looks at size and whole seconds, sees every change. A shadow,
// its folders or "mtick" found missing are made only while the lock and its
// folder still stand: a data folder being deleted gets nothing back.
Status write_shadow(const VaultPaths& paths, const VaultLock& lock, const std::string& key,
                    const std::string& content) {
  const fs::path shadow = shadow_path(paths, key);
  const std::string shown = path_text(paths.shown(shadow));
  const auto may_create = [&]() -> Status {
    TW_TRY(lock.still_ours());
    // Folders below the checkout only: a checkout that is gone is not made.
    auto made = platform::exists(paths.checkout) ? platform::make_dirs(shadow.parent_path())
                                                 : Result<bool>(Error::from_errno(ENOENT));
    if (!made) {
      return std::move(made).error().context(
          fmt::format("创建影子目录失败:{}", path_text(paths.shown(shadow.parent_path()))));
    }
    return ok();
  };
  if (Status w = platform::overwrite_file(shadow, content, platform::Links::follow, may_create);
      !w) {
    return std::move(w).error().context(fmt::format("写影子失败:{}", shown));
  }
  TW_TRY_ASSIGN(auto tick, next_mtick(paths.root, [&] { return lock.still_ours(); }));
  if (Status t = platform::set_mtime(shadow, tick, 0); !t) {
    return std::move(t).error().context(fmt::format("设置影子 mtime 失败:{}", shown));
  }
  return ok();
}

// What a commit needs from the repository, read through one connection that
// is closed again before Fossil runs.
struct RepoFacts {
  std::optional<std::string> user;
  std::optional<std::chrono::system_clock::time_point> newest;
};

RepoFacts read_repo_facts(const VaultPaths& paths, const std::string& key, bool* settings_checked) {
  RepoFacts facts;
  auto repo = RepositoryDb::open(paths);
  if (!repo) {
    // Fossil says what is wrong with the repository when it runs.
    if (!*settings_checked) (void)ensure_repo_checksum_off(paths);
    *settings_checked = true;
    return facts;
  }
  // A vault made before the setting existed gets it at its first commit; a
  // failure here only costs speed.
  if (!*settings_checked) {
    (void)ensure_repo_checksum_off(paths, repo->sqlite());
    *settings_checked = true;
  }
  if (auto user = repo->setup_user(); user) facts.user = std::move(*user);
  if (auto newest = repo->newest_version_time(key); newest) facts.newest = *newest;
  return facts;
}

bool changed_since(const fs::path& canon, const FileTimes& snap) {
  auto info = platform::file_info(canon);
  if (!info) return true;
  auto now = mtime_of(*info);
  return !now || now->size != snap.size || now->mtime_s != snap.mtime_s ||
         now->mtime_ns != snap.mtime_ns;
}

// Everything after the lock is taken; the caller's lock is released on return.
Result<bool> record_locked(const VaultPaths& paths, HashCacheStore& cache, const VaultLock& lock,
                           const std::string& key, const fs::path& canon, const Snapshot& snap,
                           std::string_view source, const std::optional<std::string>& note,
                           RecordShortcut shortcut, bool* settings_checked) {
  TW_TRY_ASSIGN(auto found, cache.entry(key, lock));
  std::optional<FileStat> held_entry = std::move(found);
  FileStat* entry = held_entry ? &*held_entry : nullptr;
  const auto put = [&](const FileStat& stat) { return cache.put(key, stat, lock); };

  const bool trust_cache = shortcut == RecordShortcut::allowed;
  if (trust_cache && entry && same_times(*entry, snap.times)) {
    trace_event("skip-gate1", key);
    return false;
  }
  if (trust_cache && entry && entry->head_hash == snap.hash) {
    trace_event("skip-gate2", key);
    TW_TRY(put(fresh_entry(snap, entry->last_commit_unix)));
    return false;
  }

  const uint64_t min_interval = record_min_interval(paths.config);
  const uint64_t now = now_unix_secs();
  switch (throttle_decision(source, entry, snap.hash, now, min_interval)) {
    case Throttle::drop_presave:
      trace_event("skip-presave-defer", key);
      return false;
    case Throttle::hold_back:
      entry->skipped = SkippedStat{snap.hash, now};
      TW_TRY(put(*entry));
      trace_event("skip-throttle", key);
      return false;
    case Throttle::pass:
      break;
  }

  const std::string comment = checkin_comment(source, key, note);
  const RepoFacts repo = read_repo_facts(paths, key, settings_checked);
  // Read before the shadow is overwritten: the listing's line counts.
  const auto replaced =
      replaced_text(paths, key, entry ? std::optional(entry->head_hash) : std::nullopt);
  if (Status s = write_shadow(paths, lock, key, snap.content); !s) {
    // A folder, or a copy, of a document that is gone may stand in the way:
    // the checkout is only a copy, so it is cleared and the write tried again.
    TW_TRY_ASSIGN(auto cleared, clear_shadow_place(paths, key, source, repo.user));
    if (!cleared) return s.error();
    if (Status again = write_shadow(paths, lock, key, snap.content); !again) return again.error();
  }
  const std::string file = key_to_native_path(key);
  // A document with an entry has been committed before; when the checkout
  // still manages it (no removal left pending by an interrupted deletion),
  // its "add" would be a process start that changes nothing. Should Fossil
  // disagree, the commit says so and the add is made after all; a checkout
  // that cannot be read gets the add.
  bool managed = false;
  if (entry != nullptr) {
    const auto tracked = checkout_manages(paths, key);
    managed = tracked && *tracked;
  }
  if (!managed) {
    if (Status s = fossil_add(paths.checkout, file); !s) return s.error();
  }
  trace_event("added", key);

  const bool late = snap.on_disk && changed_since(canon, snap.times);
  const auto date = commit_date_after(repo.newest, late ? std::optional(snap.taken) : std::nullopt);
  auto commit = fossil_commit_as(paths.checkout, repo.user, file, comment, date);
  if (!commit && managed && commit.error().kind() == ErrorKind::not_found) {
    if (Status s = fossil_add(paths.checkout, file); !s) return s.error();
    commit = fossil_commit_as(paths.checkout, repo.user, file, comment, date);
  }
  bool committed = true;
  if (!commit) {
    // Nothing new while other adds or removals are pending: those of
    // documents that are gone would stay for ever.
    if (commit.error().kind() == ErrorKind::nothing_selected_changed) {
      undo_adds_of_gone_documents(paths);
    }
    if (!is_nothing_changed(commit.error())) {
      trace_event("commit-err:" + commit.error().render(), key);
      return std::move(commit).error();
    }
    committed = false;
  }
  if (committed && replaced) {
    (void)leave_line_count_note(paths, lock, key, *commit, *replaced, snap.content);
  }
  trace_event(late ? "committed-late" : "committed", key);
  // A file that changed while it was recorded keeps its entry when nothing
  // was committed. A version made counts for the throttle like any other, or
  // a stream of saves would make one per save; the snapshot's size and time,
  // which the file no longer has, leave the newer content to the next pass.
  if (late && !committed) return committed;
  if (!snap.on_disk) {
    // The file on disk holds other content: its entry keeps that content's
    // size, time and hash; only the newest version moved.
    if (entry == nullptr) return committed;
    entry->head_hash = snap.hash;
    if (committed) entry->last_commit_unix = now;
    TW_TRY(put(*entry));
    return committed;
  }
  // "Nothing has changed" made no version: the throttle keeps counting from
  // the last one that was made.
  const std::optional<uint64_t> last_commit =
      committed ? std::optional(now) : (entry ? entry->last_commit_unix : std::nullopt);
  TW_TRY(put(fresh_entry(snap, last_commit)));
  return committed;
}

}  // namespace

Recorder::Recorder(const VaultPaths& paths, RecorderUse use, BatchWrites writes)
    : paths_(paths),
      fence_(DataFolderFence::of(paths)),
      cache_(paths, use == RecorderUse::single ? HashCacheUse::single : HashCacheUse::batch,
             std::move(writes)) {}

Result<bool> Recorder::record(const fs::path& path, std::string_view source,
                              const std::optional<std::string>& note, RecordShortcut shortcut) {
  if (!is_supported_text(path)) {
    return Error(fmt::format("仅支持纯文本文件(md/txt/log/csv/json 等):{}", path_text(path)));
  }
  auto canon = platform::canonical(path);
  if (!canon)
    return std::move(canon).error().context(fmt::format("文件不存在:{}", path_text(path)));
  if (Status fenced = fence_.refuse_inside(*canon, "记录"); !fenced) return fenced.error();
  auto info = platform::file_info(*canon);
  if (!info) {
    return std::move(info).error().context(fmt::format("读取元数据失败:{}", path_text(*canon)));
  }
  // A FIFO or a device would block the reader or never end. A folder fails
  // where its content would be read.
  const bool folder = info->kind == platform::FileKind::directory;
  if (info->kind != platform::FileKind::regular && !folder) {
    return Error(fmt::format("不是普通文件:{}", path_text(*canon)));
  }
  if (info->size > kMaxRecordBytes) {
    return Error(
        fmt::format("文件超过 {}MB 记录上限:{}", kMaxRecordBytes >> 20, path_text(*canon)));
  }
  // A name Fossil cannot store is refused before anything is read or locked.
  TW_TRY_ASSIGN(auto key, storable_vault_key(paths_, *canon));
  trace_event("start", key);
  if (folder) {
    return Error::from_errno(EISDIR).context(fmt::format("读取失败:{}", path_text(*canon)));
  }

  // Unchanged files cost neither a read of their content, nor the lock, nor
  // a Fossil run: one look at their size and time, one at their own entry.
  if (shortcut == RecordShortcut::allowed) {
    const auto times = mtime_of(*info);
    const auto seen = cache_.look_up(key);
    if (seen && times && same_times(*seen, *times)) {
      // The content is not read for an unchanged file; the trace still
      // tells the steps in their usual order.
      trace_event("snapshot", key);
      trace_event("skip-fastpath", key);
      return false;
    }
  }

  const auto in_place_before = read_in_place_writes(paths_);
  TW_TRY_ASSIGN(auto snap, take_snapshot(*canon));
  trace_event("snapshot", key);

  TW_TRY_ASSIGN(auto lock, lock_vault(paths_));
  trace_event("locked", key);
  // Changed since it was read, while a restore may have been writing it in
  // place under this lock: read again now that nobody can be, so that no
  // half-written text becomes a version. Any other change is a later save:
  // what was read is stored, dated when it was read, and the next pass
  // stores the save. Gone by now, it is recorded as it was read.
  if (changed_since(*canon, snap.times) &&
      in_place_write_between(in_place_before, read_in_place_writes(paths_))) {
    if (auto again = take_snapshot(*canon)) snap = std::move(*again);
  }
  return record_locked(paths_, cache_, lock, key, *canon, snap, source, note, shortcut,
                       &repo_settings_checked_);
}

Result<bool> Recorder::record_text(const fs::path& path, std::string text, std::string_view source,
                                   const std::optional<std::string>& note) {
  auto canon = platform::canonical(path);
  if (!canon)
    return std::move(canon).error().context(fmt::format("文件不存在:{}", path_text(path)));
  if (Status fenced = fence_.refuse_inside(*canon, "记录"); !fenced) return fenced.error();
  if (text.size() > kMaxRecordBytes) {
    return Error(
        fmt::format("文件超过 {}MB 记录上限:{}", kMaxRecordBytes >> 20, path_text(*canon)));
  }
  TW_TRY_ASSIGN(auto key, storable_vault_key(paths_, *canon));
  trace_event("start", key);
  Snapshot snap{{}, std::move(text), {}, std::chrono::system_clock::now(), false};
  snap.hash = sha256_hex(snap.content);
  trace_event("snapshot", key);
  TW_TRY_ASSIGN(auto lock, lock_vault(paths_));
  trace_event("locked", key);
  return record_locked(paths_, cache_, lock, key, *canon, snap, source, note,
                       RecordShortcut::skipped, &repo_settings_checked_);
}

Result<bool> record_file(const VaultPaths& paths, const fs::path& path, std::string_view source,
                         const std::optional<std::string>& note, RecordShortcut shortcut) {
  return Recorder(paths, RecorderUse::single).record(path, source, note, shortcut);
}

}  // namespace tw
