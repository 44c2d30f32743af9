#include "core/support/busy_wait.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

using std::chrono::milliseconds;

TEST(BusyWait, AttemptsAreCountedAndBounded) {
  struct Case {
    BusyPatience patience;
    unsigned attempts;  // made in all before again() says no
  };
  const std::vector<Case> cases = {
      {{milliseconds(60000), milliseconds(1), milliseconds(2), 1}, 1},
      {{milliseconds(60000), milliseconds(1), milliseconds(2), 4}, 4},
      // No count: the time bound alone ends it.
      {{milliseconds(0), milliseconds(1), milliseconds(1), 0}, 1},
      // A pause that would end past the bound is not taken.
      {{milliseconds(5), milliseconds(10), milliseconds(10), 0}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attempts);
    BusyWait wait(c.patience);
    while (wait.again()) ASSERT_LE(wait.attempts(), c.attempts);
    EXPECT_EQ(wait.attempts(), c.attempts);
  }
}

TEST(BusyWait, ATimeBoundEndsAnUncountedWait) {
  BusyWait wait({milliseconds(50), milliseconds(1), milliseconds(4), 0});
  unsigned made = 1;
  while (wait.again()) ++made;
  // 1 + 2 + 4 + 4 + ... within 50 ms: a handful, never unbounded.
  EXPECT_EQ(wait.attempts(), made);
  EXPECT_GE(made, 2u);
  EXPECT_LE(made, 16u);
}

}  // namespace
}  // namespace tw
