// Waiting on a condition, never on a fixed time: a loaded two-core machine
// may take many times as long as a quiet one, so the limit is generous and
// only keeps a broken build from hanging; it judges no speed.
#pragma once

#include <algorithm>
#include <chrono>
#include <thread>

namespace tw::test {

// Polls `done` until it holds (true) or `limit` has passed (false). The
// pause between looks grows from a millisecond, so that a quick condition is
// seen at once and a slow one is not asked thousands of times.
template <class F>
bool eventually(F done, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::chrono::milliseconds pause(1);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(25));
  }
  return true;
}

}  // namespace tw::test
