// Waiting out an answer that says only that another process is at work on a
// database (a commit under way, a lock held for an instant): the same attempt
// is made again after a pause that grows, within a bound of time and of
// attempts, so that a file that stays unusable still fails in the end.
#pragma once

#include <chrono>

namespace tw {

// How long and how often a busy answer is tried again.
struct BusyPatience {
  std::chrono::milliseconds total;          // no new attempt after this long
  std::chrono::milliseconds first_pause;    // doubled after every attempt
  std::chrono::milliseconds longest_pause;  // up to this
  unsigned attempts = 0;                    // at most this many in all; 0: no count
};

// How long a database that other processes hold is waited for: as long as
// a commit of many MiB may take on a loaded machine. A holder that keeps it
// longer is something else than a commit at work, and the operation fails.
inline constexpr BusyPatience kHeldDatabasePatience{
    std::chrono::seconds(120), std::chrono::milliseconds(10), std::chrono::milliseconds(500)};

// The waits of one operation, from its first attempt on.
class BusyWait {
 public:
  explicit BusyWait(const BusyPatience& patience);

  // After a busy answer: pauses and returns true when another attempt is
  // within the patience; returns false at once when it is spent.
  bool again();

  // Attempts made so far, the first included.
  unsigned attempts() const { return attempts_; }

 private:
  BusyPatience patience_;
  std::chrono::steady_clock::time_point give_up_;
  std::chrono::milliseconds pause_;
  unsigned attempts_ = 1;
};

}  // namespace tw
