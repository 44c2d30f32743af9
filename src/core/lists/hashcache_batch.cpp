#include "core/lists/hashcache_batch.h"

namespace tw {

BatchHashCache::BatchHashCache(VaultPaths paths, BatchWrites writes)
    : paths_(std::move(paths)), writes_(std::move(writes)) {}

BatchHashCache::~BatchHashCache() {
  (void)finish();
}

const HashCache* BatchHashCache::if_current() {
  if (!view_ || file_stamp(paths_.hashcache) != stamp_) return nullptr;
  return &*view_;
}

Result<const HashCache*> BatchHashCache::current() {
  if (const HashCache* held = if_current()) return held;
  view_.reset();
  // Stamped before reading: a change in between is seen at the next call.
  const FileStamp stamp = file_stamp(paths_.hashcache);
  auto loaded = load_hashcache(paths_);
  if (!loaded) return std::move(loaded).error();
  HashCache& view = *loaded;
  for (auto it = changes_.begin(); it != changes_.end();) {
    const auto found = view.find(it->first);
    const std::optional<FileStat> now =
        found == view.end() ? std::nullopt : std::optional<FileStat>(found->second);
    if (now != it->second.before) {
      it = changes_.erase(it);
      continue;
    }
    if (it->second.after) {
      view[it->first] = *it->second.after;
    } else {
      view.erase(it->first);
    }
    ++it;
  }
  view_ = std::move(view);
  stamp_ = stamp;
  return &*view_;
}

Result<const HashCache*> BatchHashCache::current(const VaultLock& lock) {
  auto view = current();
  if (view || !is_damaged_hashcache(view.error())) return view;
  auto aside = set_aside_damaged_hashcache(paths_, lock);
  if (!aside) return std::move(aside).error();
  if (*aside) {
    // The entries the changes replaced went with the damaged file: every
    // change goes into the empty cache that follows it.
    for (auto& [key, change] : changes_) change.before.reset();
    if (told_) told_(**aside);
  }
  return current();
}

Status BatchHashCache::set(const std::string& key, std::optional<FileStat> stat,
                           const VaultLock& lock) {
  // Refused here, or it would fail every later write of the batch.
  if (stat && !hashcache_entry_valid(key, *stat)) {
    return Error("invalid UTF-8 in a key or hash").context("序列化 hashcache 失败");
  }
  auto view = current(lock);
  if (!view) return std::move(view).error();
  auto [change, fresh] = changes_.try_emplace(key);
  if (fresh) {
    const auto found = view_->find(key);
    if (found != view_->end()) change->second.before = found->second;
    if (changes_.size() == 1) first_change_ = writes_.now();
  }
  change->second.after = stat;
  if (stat) {
    (*view_)[key] = std::move(*stat);
  } else {
    view_->erase(key);
  }
  return ok();
}

bool BatchHashCache::due() {
  return !changes_.empty() && writes_.now() - first_change_ >= writes_.interval;
}

Status BatchHashCache::write(const VaultLock& lock) {
  if (changes_.empty()) return ok();
  // Merged with what other writers wrote since the last read.
  auto view = current(lock);
  if (!view) return std::move(view).error();
  if (changes_.empty()) return ok();
  if (Status saved = writes_.save(paths_, *view_, lock); !saved) {
    // The changes stay; the file, whatever the failure left, is read again.
    view_.reset();
    return saved;
  }
  changes_.clear();
  stamp_ = file_stamp(paths_.hashcache);
  return ok();
}

Status BatchHashCache::write_if_due(const VaultLock& lock) {
  if (!due()) return ok();
  return write(lock);
}

Status BatchHashCache::finish() {
  if (changes_.empty()) return ok();
  auto lock = lock_vault(paths_);
  if (!lock) return std::move(lock).error();
  return write(*lock);
}

}  // namespace tw
