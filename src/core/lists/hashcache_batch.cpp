#include "core/lists/hashcache_batch.h"

namespace tw {

const HashCache* HashCacheBatch::if_current(const FileStamp& now) const {
  if (!view_ || now != stamp_) return nullptr;
  return &*view_;
}

const HashCache& HashCacheBatch::read_anew(HashCache fresh, const FileStamp& stamp) {
  for (auto it = changes_.begin(); it != changes_.end();) {
    const auto found = fresh.find(it->first);
    const std::optional<FileStat> now =
        found == fresh.end() ? std::nullopt : std::optional<FileStat>(found->second);
    if (now != it->second.before) {
      it = changes_.erase(it);
      continue;
    }
    if (it->second.after) {
      fresh[it->first] = *it->second.after;
    } else {
      fresh.erase(it->first);
    }
    ++it;
  }
  view_ = std::move(fresh);
  stamp_ = stamp;
  return *view_;
}

bool HashCacheBatch::set(const std::string& key, std::optional<FileStat> stat) {
  auto [change, fresh] = changes_.try_emplace(key);
  if (fresh) {
    const auto found = view_->find(key);
    if (found != view_->end()) change->second.before = found->second;
  }
  change->second.after = stat;
  if (stat) {
    (*view_)[key] = std::move(*stat);
  } else {
    view_->erase(key);
  }
  return fresh && changes_.size() == 1;
}

void HashCacheBatch::written(const FileStamp& stamp) {
  changes_.clear();
  stamp_ = stamp;
}

void HashCacheBatch::forget_replaced_entries() {
  for (auto& [key, change] : changes_) change.before.reset();
}

}  // namespace tw
