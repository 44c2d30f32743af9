// Recordings the daemon tries again after they failed. A busy repository or
// the lock of a writer that is still finishing clears after a while, and the
// save must not wait for the next edit or the next scan; the pauses grow and
// their number is bounded, so that a file that can never be recorded costs a
// few log lines per save, not a line every few seconds.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tw {

class RecordRetries {
 public:
  // One attempt after each pause, in order.
  explicit RecordRetries(std::vector<std::chrono::milliseconds> pauses);

  // Counts one more failure of `key` in a row: the pause before the next
  // attempt, or nothing once every pause is spent (the count then starts
  // again, for the next save or scan).
  std::optional<std::chrono::milliseconds> failed(const std::string& key);

  // The recording succeeded, a new save came, or the file is no longer one
  // to record: the next failure is the first again.
  void forget(const std::string& key);

 private:
  std::vector<std::chrono::milliseconds> pauses_;
  std::map<std::string, size_t> failures_;
};

}  // namespace tw
