#include "core/support/busy_wait.h"

#include <algorithm>
#include <thread>

namespace tw {

BusyWait::BusyWait(const BusyPatience& patience)
    : patience_(patience),
      give_up_(std::chrono::steady_clock::now() + patience.total),
      pause_(patience.first_pause) {}

// Refuses once the attempt cap is reached or the next pause would end past the deadline; pauses
// double, e.g. 10, 20, 40 ms, up to longest_pause.
bool BusyWait::again() {
  if (patience_.attempts != 0 && attempts_ >= patience_.attempts) return false;
  if (std::chrono::steady_clock::now() + pause_ > give_up_) return false;
  std::this_thread::sleep_for(pause_);
  pause_ = std::min(pause_ * 2, patience_.longest_pause);
  ++attempts_;
  return true;
}

}  // namespace tw
