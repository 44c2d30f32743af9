// The progress of a long batch (`watch`, `scan`) on standard error while it is
// a terminal: one line rewritten in place with the files done, their total
// and the rate, wiped when the batch ends, so that the report that follows
// stands as it always does. Piped or redirected output gets nothing extra.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>

#include "core/support/batch_progress.h"

namespace tw::cli {

class ProgressLine {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // Writes to `out`; `clock` gives the time (a test's own).
  ProgressLine(std::ostream& out, Clock clock);

  // Takes the next count: the line is drawn once the batch has run a moment
  // and then at most a few times a second; wiped when done reaches total.
  void update(uint64_t done, uint64_t total);

  // The line on standard error when it is a terminal; else nothing at all.
  static BatchProgress on_stderr();

 private:
  std::ostream& out_;
  Clock clock_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_draw_;
  bool drawn_ = false;
};

}  // namespace tw::cli
