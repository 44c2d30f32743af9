// A daemon's heartbeat made old without waiting: its last beat in daemon.lock
// (pid, start ticks, beat in monotonic milliseconds, state) moved into the
// past. Only lasting while the daemon beats no more (stopped with SIGSTOP).
#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/daemon/daemon_lock.h"
#include "support/test_support.h"

namespace tw::test {

inline void age_heartbeat(const std::filesystem::path& root, std::chrono::milliseconds by) {
  std::istringstream record(read_text(daemon_lock_path(root)));
  std::string pid, ticks, state;
  int64_t beat = 0;
  ASSERT_TRUE(record >> pid >> ticks >> beat >> state);
  ASSERT_GT(beat, by.count());
  write_text(daemon_lock_path(root),
             fmt::format("{} {} {:020} {}\n", pid, ticks, beat - by.count(), state));
}

// The state letter of `pid` in /proc ('T' once stopped), or 0 when gone.
inline char process_state(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!stat || !std::getline(stat, line)) return 0;
  const size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : 0;
}

}  // namespace tw::test
