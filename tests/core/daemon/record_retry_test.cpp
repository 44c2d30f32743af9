/*
 * Checks RecordRetries, which hands out pauses per path from its list. Each failure of a path
 * takes the next pause. Once all pauses are spent it gives nullopt and the count for that path
 * starts over. forget resets one path, and paths count apart.
 */
#include "core/daemon/record_retry.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

using namespace std::chrono_literals;
using Pause = std::optional<std::chrono::milliseconds>;

TEST(RecordRetries, EachFailureWaitsLongerUntilTheAttemptsAreSpent) {
  RecordRetries retries({5s, 15s, 45s});
  EXPECT_EQ(retries.failed("/a.md"), Pause(5s));
  EXPECT_EQ(retries.failed("/a.md"), Pause(15s));
  EXPECT_EQ(retries.failed("/a.md"), Pause(45s));
  // Fourth failure with three pauses: it gives up.
  EXPECT_EQ(retries.failed("/a.md"), std::nullopt);
  // Given up: the next save or scan that fails starts over.
  EXPECT_EQ(retries.failed("/a.md"), Pause(5s));
}

TEST(RecordRetries, FilesCountApartAndASuccessStartsOver) {
  RecordRetries retries({1s, 2s});
  EXPECT_EQ(retries.failed("/a.md"), Pause(1s));
  EXPECT_EQ(retries.failed("/b.md"), Pause(1s));
  EXPECT_EQ(retries.failed("/a.md"), Pause(2s));
  retries.forget("/a.md");
  EXPECT_EQ(retries.failed("/a.md"), Pause(1s));
  EXPECT_EQ(retries.failed("/b.md"), Pause(2s));
}

TEST(RecordRetries, WithoutPausesNothingIsTriedAgain) {
  // With an empty list the first failure already gives up.
  RecordRetries retries({});
  EXPECT_EQ(retries.failed("/a.md"), std::nullopt);
}

}  // namespace
}  // namespace tw
