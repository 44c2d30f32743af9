/*
 * Counts the failures in a row of each key and maps each count to the next pause, until the pauses
 * run out.
 */
#include "core/daemon/record_retry.h"

#include <utility>

namespace tw {

RecordRetries::RecordRetries(std::vector<std::chrono::milliseconds> pauses)
    : pauses_(std::move(pauses)) {}

std::optional<std::chrono::milliseconds> RecordRetries::failed(const std::string& key) {
  // With four pauses, failures one to four get pauses 0 to 3; the fifth erases the count and
  // returns nothing.
  const size_t done = failures_[key]++;
  if (done < pauses_.size()) return pauses_[done];
  failures_.erase(key);
  return std::nullopt;
}

void RecordRetries::forget(const std::string& key) {
  failures_.erase(key);
}

}  // namespace tw
