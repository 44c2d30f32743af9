// The monotonic clock the daemon keeps its due instants on, so that a wall
// clock set back or forward never moves them, and arithmetic on its instants
// that never overflows.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace tw {

using MonoTime = std::chrono::steady_clock::time_point;
using MonoDuration = MonoTime::duration;

class MonotonicClock {
 public:
  virtual ~MonotonicClock() = default;
  virtual MonoTime now() = 0;
};

// std::chrono::steady_clock.
class SteadyClock : public MonotonicClock {
 public:
  MonoTime now() override { return std::chrono::steady_clock::now(); }
};

// `t` + `d`, held at the clock's end instead of overflowing.
inline MonoTime later(MonoTime t, MonoDuration d) {
  if (d <= MonoDuration::zero()) return t;
  if (t.time_since_epoch() > MonoDuration::max() - d) return MonoTime::max();
  return t + d;
}

// `count` periods of `unit`, capped at the longest representable duration,
// so that any configured number stays a valid time.
template <class Unit>
MonoDuration capped(uint64_t count, Unit unit) {
  const auto limit = static_cast<uint64_t>(MonoDuration::max() / unit);
  const auto n = static_cast<typename Unit::rep>(std::min(count, limit));
  return std::chrono::duration_cast<MonoDuration>(Unit(n));
}

}  // namespace tw
