// How often the web process that shows the page has ended lately. Loading
// the page again is the answer to one end; three within a minute say that
// it does not help.
#pragma once

#include <chrono>
#include <deque>

namespace tw::gui {

class WebProcessEnds {
 public:
  using Clock = std::chrono::steady_clock;

  // Notes an end at `now` (never before an end noted earlier); true when it
  // is the third within a minute, a minute apart still counting as within.
  bool note(Clock::time_point now);

 private:
  std::deque<Clock::time_point> recent_;
};

}  // namespace tw::gui
