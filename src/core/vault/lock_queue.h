// The waiting line in front of the vault lock. A waiter leaves a ticket file
// ("lock.q-<time>-<pid>-<random>") beside the lock and tries the lock only
// when no live ticket older than its own is left, so that a waiter is never
// overtaken again and again until its wait runs out.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

namespace tw {

class LockQueue {
 public:
  explicit LockQueue(std::filesystem::path root);
  ~LockQueue();
  LockQueue(const LockQueue&) = delete;
  LockQueue& operator=(const LockQueue&) = delete;

  // True when a live waiter came before this one (before anyone, while this
  // one holds no ticket yet). Tickets of ended processes are cleared.
  bool someone_ahead();

  // Takes a ticket on the first call; later calls show that this waiter is
  // still alive.
  void wait_in_line();

  // Gives up the ticket (done on drop as well).
  void leave();

 private:
  std::filesystem::path root_;
  std::string ticket_;  // file name, empty while not in line
};

}  // namespace tw
