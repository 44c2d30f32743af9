// Every way hashcache.json is read or written, and the one place a damaged
// one is set aside:
//   - read whole (load_hashcache): the quick reader, the strict one for what
//     it refuses (hashcache_reader.h);
//   - one entry before the lock: a batch's held copy, or the file as our
//     writer left it (hashcache_written.h) searched for that entry alone
//     (hashcache_splice.h), or else its entry's lines found in the file;
//   - one recording's entry under the lock: the file opened for the splice,
//     trusted as written or checked in one pass, and the entry written where
//     it stands when only its digits change, or the other entries copied
//     around it; a file in any other layout, or changed since it was opened,
//     is read and written whole;
//   - a batch: the whole cache held in memory (hashcache_batch.h) and
//     written whole, merged with the file as it is now, when due.
#include "core/lists/hashcache.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <compare>

#include "base/path_text.h"
#include "core/lists/hashcache_batch.h"
#include "core/lists/hashcache_layout.h"
#include "core/lists/hashcache_reader.h"
#include "core/lists/hashcache_splice.h"
#include "core/lists/hashcache_written.h"
#include "core/support/json_file.h"
#include "core/support/list_json.h"
#include "core/support/local_time.h"
#include "core/vault/vault_lock.h"
#include "platform/directory.h"
#include "platform/files.h"
#include "platform/wall_clock.h"

namespace tw {
namespace {

constexpr const char* kWriteFailed = "写 hashcache 失败";
constexpr std::string_view kAsidePrefix = "hashcache.json.damaged-";

// Where a set-aside cache stands among the others: the local time of its
// name ("%Y%m%d-%H%M%S"), then the count behind it that tells apart those of
// one second (none: 1).
struct AsideOrder {
  std::string stamp;
  uint64_t count = 1;
  auto operator<=>(const AsideOrder&) const = default;
};

bool all_digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The order of a name that a set-aside gives; nothing for any other name.
std::optional<AsideOrder> aside_order(std::string_view name) {
  constexpr size_t kStamp = 15;  // 20250102-030405
  if (!name.starts_with(kAsidePrefix)) return std::nullopt;
  name.remove_prefix(kAsidePrefix.size());
  if (name.size() < kStamp || !all_digits(name.substr(0, 8)) || name[8] != '-' ||
      !all_digits(name.substr(9, 6))) {
    return std::nullopt;
  }
  AsideOrder order{std::string(name.substr(0, kStamp))};
  const std::string_view rest = name.substr(kStamp);
  if (rest.empty()) return order;
  const std::string_view digits = rest.substr(1);
  if (rest[0] != '-' || !all_digits(digits)) return std::nullopt;
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), order.count);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return order;
}

struct Aside {
  AsideOrder order;
  fs::path path;
};

// The set-aside caches in the data folder, oldest first.
std::vector<Aside> list_asides(const VaultPaths& paths) {
  std::vector<Aside> found;
  auto entries = platform::list_dir(paths.root);
  if (!entries) return found;
  for (const platform::DirEntry& e : *entries) {
    if (e.kind != platform::FileKind::regular) continue;
    if (auto order = aside_order(e.name)) found.push_back({std::move(*order), paths.root / e.name});
  }
  std::sort(found.begin(), found.end(),
            [](const Aside& a, const Aside& b) { return a.order < b.order; });
  return found;
}

FileStamp file_stamp(const fs::path& path) {
  auto info = platform::link_info(path);
  if (!info) return FileStamp{};
  return FileStamp{true, info->device, info->inode, info->size, info->mtime_s, info->mtime_ns};
}

// The entry's own lines found in the file, without the others: the cache
// grows with the number of documents, and the shortcut of an unchanged file
// must not.
std::optional<FileStat> peek_entry(const VaultPaths& paths, const std::string& key) {
  auto span = platform::find_span(paths.hashcache, hashcache_entry_head(key), "\n  }");
  if (!span || !*span) return std::nullopt;
  return peek_hashcache_entry(**span, key);
}

}  // namespace

Result<HashCache> load_hashcache(const VaultPaths& paths) {
  return load_list_file<HashCache>(paths.hashcache, kHashcacheDamaged, parse_hashcache);
}

bool is_damaged_hashcache(const Error& e) {
  return e.kind() == ErrorKind::damaged;
}

std::vector<fs::path> set_aside_hashcaches(const VaultPaths& paths) {
  std::vector<fs::path> found;
  for (Aside& a : list_asides(paths)) found.push_back(std::move(a.path));
  return found;
}

std::string hashcache_set_aside_notice(const fs::path& aside) {
  return hashcache_set_aside_notice(std::vector<fs::path>{aside});
}

std::string hashcache_set_aside_notice(const std::vector<fs::path>& aside) {
  std::string names;
  for (const fs::path& p : aside) {
    if (!names.empty()) names += "、";
    names += path_text(p);
  }
  return fmt::format("hashcache.json 损坏,已另存为 {},以空缓存继续(查看后可删除)", names);
}

Status save_hashcache(const VaultPaths& paths, const HashCache& cache, const VaultLock& lock) {
  TW_TRY_ASSIGN(auto text, hashcache_text(cache));
  return write_hashcache_file(paths.hashcache, text, [&] { return lock.still_ours(); })
      .context(kWriteFailed);
}

struct HashCacheStore::State {
  State(VaultPaths paths, HashCacheUse use, BatchWrites writes)
      : paths(std::move(paths)), use(use), writes(std::move(writes)) {}

  VaultPaths paths;
  HashCacheUse use;
  BatchWrites writes;
  std::function<void(const std::string&)> told;
  // The whole cache as this store holds it, with its unwritten changes.
  HashCacheBatch batch;
  MonoTime first_change;
  // One recording's file opened for its entry: before the lock, or under it.
  std::optional<HashCacheSplice> splice;

  // The one place a damaged hashcache.json is set aside: by a writer, under
  // `lock`, and only while the file is still damaged (another writer may
  // have replaced it since). The cache only saves Fossil runs and keeps the
  // throttle's times, so the writer goes on with an empty one. True when
  // the caller should read the file again; false when `e` is not the error
  // of a damaged file.
  Result<bool> set_aside_if_damaged(const Error& e, const VaultLock& lock) {
    if (!is_damaged_hashcache(e)) return false;
    auto again = load_hashcache(paths);
    if (again) return true;  // repaired or gone meanwhile
    if (!is_damaged_hashcache(again.error())) return std::move(again).error();
    TW_TRY(lock.still_ours());
    const std::string stamp = format_local_time(platform::now_unix_seconds(), "%Y%m%d-%H%M%S");
    std::vector<Aside> kept = list_asides(paths);
    // Counted on from the newest of the same second, so that the name of the
    // newest always sorts last, even once older ones were removed.
    uint64_t count = 1;
    for (const Aside& a : kept) {
      if (a.order.stamp == stamp) count = std::max(count, a.order.count + 1);
    }
    const auto name = [&] {
      return paths.root / (count == 1 ? std::string(kAsidePrefix) + stamp
                                      : fmt::format("{}{}-{}", kAsidePrefix, stamp, count));
    };
    fs::path aside = name();
    while (platform::exists(aside)) {
      ++count;
      aside = name();
    }
    if (Status moved = platform::rename_path(paths.hashcache, aside); !moved) {
      return std::move(moved).error().context(
          fmt::format("另存损坏的 hashcache.json 失败:{}", path_text(aside)));
    }
    // Only the newest are kept; a removal that fails leaves one more.
    kept = list_asides(paths);
    if (kept.size() > kKeptSetAsideHashcaches) {
      for (size_t i = 0; i + kKeptSetAsideHashcaches < kept.size(); ++i) {
        (void)platform::remove_file(kept[i].path);
      }
    }
    // The entries the unwritten changes replaced went with the damaged file:
    // every change goes into the empty cache that follows it.
    batch.forget_replaced_entries();
    if (told) told(hashcache_set_aside_notice(aside));
    return true;
  }

  const HashCache* if_current() {
    if (!batch.has_view()) return nullptr;
    return batch.if_current(file_stamp(paths.hashcache));
  }

  Result<const HashCache*> current() {
    if (const HashCache* held = if_current()) return held;
    batch.drop_view();
    // Stamped before reading: a change in between is seen at the next call.
    const FileStamp stamp = file_stamp(paths.hashcache);
    TW_TRY_ASSIGN(auto loaded, load_hashcache(paths));
    return &batch.read_anew(std::move(loaded), stamp);
  }

  Result<const HashCache*> current(const VaultLock& lock) {
    auto view = current();
    if (view) return view;
    TW_TRY_ASSIGN(auto again, set_aside_if_damaged(view.error(), lock));
    if (!again) return view;
    return current();
  }

  Status set(const std::string& key, std::optional<FileStat> stat, const VaultLock& lock) {
    // Refused here, or it would fail every later write of the batch.
    if (stat) {
      TW_TRY(check_hashcache_entry(key, *stat));
    }
    TW_TRY(current(lock));
    if (batch.set(key, std::move(stat))) first_change = writes.now();
    return ok();
  }

  Status write(const VaultLock& lock) {
    if (!batch.has_changes()) return ok();
    // Merged with what other writers wrote since the last read.
    TW_TRY_ASSIGN(auto view, current(lock));
    if (!batch.has_changes()) return ok();
    if (Status saved = writes.save(paths, *view, lock); !saved) {
      // The changes stay; the file, whatever the failure left, is read again.
      batch.drop_view();
      return saved;
    }
    batch.written(file_stamp(paths.hashcache));
    return ok();
  }

  // A batch writes the whole cache once a change has waited the interval,
  // not for every file.
  Status write_if_due(const VaultLock& lock) {
    if (!batch.has_changes() || writes.now() - first_change < writes.interval) return ok();
    return write(lock);
  }

  // The file opened for one entry: as our writer left it, or checked whole
  // in one pass; nothing when it is in another layout.
  Result<std::optional<HashCacheSplice>> open_splice(const std::string& key) {
    const auto named = [&](Result<std::optional<HashCacheSplice>> opened) {
      if (opened) return opened;
      return Result<std::optional<HashCacheSplice>>(
          unreadable_data_file(paths.hashcache, std::move(opened).error(), kHashcacheDamaged));
    };
    auto written = HashCacheSplice::open_as_written(paths.hashcache, key);
    if (!written || *written) return named(std::move(written));
    return named(HashCacheSplice::open_checked(paths.hashcache, key));
  }

  Result<std::optional<HashCacheSplice>> open_splice(const std::string& key,
                                                     const VaultLock& lock) {
    auto opened = open_splice(key);
    if (opened) return opened;
    TW_TRY_ASSIGN(auto again, set_aside_if_damaged(opened.error(), lock));
    if (!again) return opened;
    return open_splice(key);
  }

  Status put_whole(const std::string& key, const FileStat& stat, const VaultLock& lock) {
    TW_TRY_ASSIGN(auto cache, load_hashcache(paths));
    cache[key] = stat;
    return save_hashcache(paths, cache, lock);
  }

  Status put_spliced(const FileStat& stat, const VaultLock& lock) {
    const std::string key = splice->key();
    TW_TRY(check_hashcache_entry(key, stat));
    // A changed entry of the same shape is written where it stands: a large
    // cache is neither copied nor brought to the disk whole for one entry.
    // Another file in place (one put there, or one where there was none) is
    // read whole: what it holds, or whether it is damaged, is its own.
    auto spliced = [&]() -> Result<bool> {
      if (!splice->still_current()) return false;
      auto in_place = splice->put_in_place(stat, lock);
      if (!in_place || *in_place) return in_place;
      return splice->put_copied(stat, lock);
    }();
    if (!spliced) return std::move(spliced).error().context(kWriteFailed);
    if (*spliced) return ok();
    Status whole = put_whole(key, stat, lock);
    if (whole) return whole;
    // Damaged by another program since it was read (while Fossil committed,
    // say): the version is stored, so the entry goes into a fresh cache, as
    // it would had the damage been found before.
    TW_TRY_ASSIGN(auto again, set_aside_if_damaged(whole.error(), lock));
    if (!again) return whole;
    return put_whole(key, stat, lock);
  }
};

HashCacheStore::HashCacheStore(VaultPaths paths, HashCacheUse use, BatchWrites writes)
    : state_(std::make_unique<State>(std::move(paths), use, std::move(writes))) {}

HashCacheStore::~HashCacheStore() {
  (void)finish();
}

void HashCacheStore::on_set_aside(std::function<void(const std::string&)> told) {
  state_->told = std::move(told);
}

std::optional<FileStat> HashCacheStore::look_up(const std::string& key) {
  State& s = *state_;
  s.splice.reset();
  const HashCache* view = s.if_current();
  // A single recording reads the cache once: its own entry, found before the
  // lock in a cache still as our writer left it, serves the shortcut and,
  // when the file is still the same once the lock is held, the write.
  if (!view && s.use == HashCacheUse::single) {
    auto opened = HashCacheSplice::open_as_written(s.paths.hashcache, key);
    if (opened && *opened) {
      s.splice.emplace(std::move(**opened));
      return s.splice->entry();
    }
  }
  // A batch reads the whole cache once. A cache being rewritten by another
  // process only skips the shortcut.
  if (!view && s.use == HashCacheUse::batch) {
    auto loaded = s.current();
    if (loaded) view = *loaded;
  }
  if (!view) return peek_entry(s.paths, key);
  const auto found = view->find(key);
  if (found == view->end()) return std::nullopt;
  return found->second;
}

Result<std::optional<FileStat>> HashCacheStore::entry(const std::string& key,
                                                      const VaultLock& lock) {
  State& s = *state_;
  // One recording changes one entry: spliced into the file as it stands,
  // unless the file is not laid out as the writer lays it out; a batch
  // keeps the whole cache.
  if (s.use == HashCacheUse::single) {
    if (s.splice && (s.splice->key() != key || !s.splice->still_current())) s.splice.reset();
    if (!s.splice) {
      TW_TRY_ASSIGN(auto opened, s.open_splice(key, lock));
      if (opened) s.splice.emplace(std::move(*opened));
    }
    if (s.splice) return s.splice->entry();
  }
  TW_TRY_ASSIGN(auto view, s.current(lock));
  const auto found = view->find(key);
  if (found == view->end()) return std::optional<FileStat>();
  return std::optional<FileStat>(found->second);
}

Status HashCacheStore::put(const std::string& key, const FileStat& stat, const VaultLock& lock) {
  State& s = *state_;
  if (s.splice && s.splice->key() == key) return s.put_spliced(stat, lock);
  // A holder that lost its lock leaves no entry behind, as a write of the
  // file would have refused it.
  if (Status ours = lock.still_ours(); !ours) return std::move(ours).error().context(kWriteFailed);
  TW_TRY(s.set(key, stat, lock));
  return s.use == HashCacheUse::batch ? s.write_if_due(lock) : s.write(lock);
}

Status HashCacheStore::remove(const std::string& key, const VaultLock& lock) {
  TW_TRY(state_->set(key, std::nullopt, lock));
  return state_->write_if_due(lock);
}

Result<const HashCache*> HashCacheStore::current() {
  return state_->current();
}

Result<const HashCache*> HashCacheStore::current(const VaultLock& lock) {
  return state_->current(lock);
}

Status HashCacheStore::write(const VaultLock& lock) {
  return state_->write(lock);
}

Status HashCacheStore::finish() {
  if (!state_->batch.has_changes()) return ok();
  TW_TRY_ASSIGN(auto lock, lock_vault(state_->paths));
  return state_->write(lock);
}

}  // namespace tw
