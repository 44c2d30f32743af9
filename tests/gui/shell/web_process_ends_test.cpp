// Three ends of the page's web process within a minute, and only those,
// stop the window from loading its page again.
#include "app/shell/web_process_ends.h"

#include <gtest/gtest.h>

#include <vector>

namespace tw::gui::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(WebProcessEnds, TheThirdEndWithinAMinuteIsTooMany) {
  struct Case {
    const char* what;
    std::vector<milliseconds> ends;  // after the start
    std::vector<bool> too_many;      // what each end answers
  };
  const Case cases[] = {
      {"one end", {seconds(0)}, {false}},
      {"two at once", {seconds(0), seconds(0)}, {false, false}},
      {"three at once", {seconds(0), seconds(0), seconds(0)}, {false, false, true}},
      {"three within a minute", {seconds(0), seconds(30), seconds(59)}, {false, false, true}},
      {"a minute apart still within", {seconds(0), seconds(1), seconds(60)}, {false, false, true}},
      {"the first one a moment too early",
       {seconds(0), seconds(1), seconds(60) + milliseconds(1)},
       {false, false, false}},
      {"ends spread out never add up",
       {seconds(0), seconds(40), seconds(80), seconds(120), seconds(160)},
       {false, false, false, false, false}},
      {"a burst after a quiet spell",
       {seconds(0), seconds(10), seconds(100), seconds(105), seconds(110)},
       {false, false, false, false, true}},
  };
  for (const Case& c : cases) {
    WebProcessEnds ends;
    const WebProcessEnds::Clock::time_point start{};
    std::vector<bool> answered;
    for (const milliseconds at : c.ends) answered.push_back(ends.note(start + at));
    EXPECT_EQ(answered, c.too_many) << c.what;
  }
}

}  // namespace
}  // namespace tw::gui::test
