// Waiting on a condition of the window or its page, never on a fixed time:
// a loaded two-core machine may take many times as long as a quiet one.
#pragma once

#include <chrono>
#include <thread>

namespace tw::test {

template <class F>
bool eventually(F done, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

}  // namespace tw::test
