#include "core/daemon/held_back.h"

#include "base/path_text.h"
#include "core/record/record_rules.h"
#include "core/vault/vault_key.h"

namespace tw {

std::optional<MonoTime> held_back_due(const FileStat& entry, uint64_t min_interval,
                                      uint64_t now_unix, MonoTime now) {
  if (!entry.skipped) return std::nullopt;
  if (!entry.last_commit_unix) return now;
  // `now_unix` is the wall clock rounded down: what is left, added to `now`,
  // reaches the end of the interval or a little after it, never before.
  const uint64_t left = interval_left(*entry.last_commit_unix, now_unix, min_interval);
  return later(now, capped(left, std::chrono::seconds(1)));
}

std::vector<HeldBack> held_back_documents(const HashCache& cache, uint64_t min_interval,
                                          uint64_t now_unix, MonoTime now) {
  std::vector<HeldBack> out;
  for (const auto& [key, entry] : cache) {
    if (auto due = held_back_due(entry, min_interval, now_unix, now)) {
      out.push_back(HeldBack{path_text(key_to_path(key)), *due});
    }
  }
  return out;
}

}  // namespace tw
