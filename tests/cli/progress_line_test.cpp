/*
 * Tests ProgressLine against an injected clock. It stays silent for the first second, then redraws
 * at most once per 100 ms with count, total and rate, and erases the line once count reaches
 * total.
 */
#include "cli/progress_line.h"

#include <gtest/gtest.h>

#include <sstream>

namespace tw::cli {
namespace {

using namespace std::chrono_literals;

TEST(ProgressLine, DrawnAfterAMomentAtMostTenTimesASecondAndWipedAtTheEnd) {
  std::ostringstream out;
  auto now = std::chrono::steady_clock::time_point{} + 1h;
  ProgressLine line(out, [&] { return now; });
  line.update(0, 2000);
  now += 200ms;
  line.update(10, 2000);
  EXPECT_EQ(out.str(), "") << "a quick batch shows nothing";
  now += 800ms;  // one second in
  line.update(100, 2000);
  EXPECT_EQ(out.str(), "\r\033[K  进度 100/2000 个文件(100.0 个/秒)");
  now += 50ms;
  line.update(105, 2000);
  EXPECT_EQ(out.str(), "\r\033[K  进度 100/2000 个文件(100.0 个/秒)");
  now += 950ms;
  line.update(400, 2000);
  // 400 files over two seconds gives a rate of 200.0 per second; the update at 50 ms was too soon
  // to redraw.
  EXPECT_TRUE(out.str().ends_with("\r\033[K  进度 400/2000 个文件(200.0 个/秒)")) << out.str();
  line.update(2000, 2000);
  EXPECT_TRUE(out.str().ends_with("\r\033[K")) << out.str();
}

TEST(ProgressLine, AQuickBatchLeavesNoTrace) {
  std::ostringstream out;
  auto now = std::chrono::steady_clock::time_point{} + 1h;
  ProgressLine line(out, [&] { return now; });
  line.update(0, 3);
  line.update(3, 3);
  EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace tw::cli
