// The daemon's control files in a temporary data folder.
#include "core/daemon/daemon_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace tw {
namespace {

using test::read_text;
using test::write_text;

class DaemonFilesTest : public testing::Test {
 protected:
  fs::path root() const { return dir_.path(); }
  fs::path pid_file() const { return root() / "daemon.pid"; }

  test::TempDir dir_;
};

TEST(ParseDaemonPid, DigitsWithinThirtyTwoBitsAfterTrimmingAndOnePlus) {
  struct Case {
    std::string text;
    std::optional<uint32_t> pid;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"1234", 1234, ""},
      {" 1234\r\n", 1234, ""},
      {"\u3000+1234\u00a0", 1234, ""},
      {"4294967295", 4294967295u, ""},
      {"4294967296", std::nullopt, "number too large to fit in target type"},
      {"", std::nullopt, "cannot parse integer from empty string"},
      {" \n", std::nullopt, "cannot parse integer from empty string"},
      {"+", std::nullopt, "invalid digit found in string"},
      {"-", std::nullopt, "invalid digit found in string"},
      {"-1234", std::nullopt, "invalid digit found in string"},
      {"12a4", std::nullopt, "invalid digit found in string"},
      {"++1", std::nullopt, "invalid digit found in string"},
      {"12 34", std::nullopt, "invalid digit found in string"},
      {"12\xff", std::nullopt, "stream did not contain valid UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(test::escaped(c.text));
    const Result<uint32_t> pid = parse_daemon_pid(c.text);
    if (c.pid) {
      // ASSERT stops the test here, so *pid is never dereferenced when parsing failed and the
      // error is printed instead.
      ASSERT_TRUE(pid) << pid.error().render();
      EXPECT_EQ(*pid, *c.pid);
    } else {
      ASSERT_FALSE(pid);
      EXPECT_EQ(pid.error().render(), c.error);
    }
  }
}

TEST_F(DaemonFilesTest, ThePidFileHoldsExactlyTheDigitsAndNoTemporaryFileStays) {
  // Longer stale content goes in first, so a write that only overwrote the file's start would
  // leave " and more" behind and fail the comparison.
  write_text(pid_file(), "999999999 and more");
  write_pid_file(root());
  EXPECT_EQ(read_text(pid_file()), std::to_string(::getpid()));
  std::vector<fs::path> names;
  // Listing every entry in the folder checks that writing the pid file leaves nothing else, such
  // as a temporary file, beside daemon.pid.
  for (const auto& e : fs::directory_iterator(root())) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<fs::path>{"daemon.pid"});
}

TEST_F(DaemonFilesTest, ALinkInPlaceOfTheLogIsNeverWrittenThrough) {
  write_text(root() / "precious.md", "keep me");
  // daemon.log is a symlink to another file, so the test passes only if logging leaves that
  // target's text untouched.
  fs::create_symlink(root() / "precious.md", root() / "daemon.log");
  daemon_log(root(), "收到停止信号,退出");
  EXPECT_EQ(read_text(root() / "precious.md"), "keep me");
}

TEST_F(DaemonFilesTest, LogLinesAreAppendedInCallOrderWithATimeStamp) {
  write_text(root() / "daemon.log", "earlier\n");
  daemon_log(root(), "守护启动 (pid 1)");
  daemon_log(root(), "收到停止信号,退出");
  // The stamp is five two-digit groups, as in 01-02 03:04:05; the expected text keeps the earlier
  // line first, then each message after its stamp and two spaces, in call order.
  const std::string stamp = R"(\d\d-\d\d \d\d:\d\d:\d\d)";
  const std::regex expected("earlier\n" + stamp + "  守护启动 \\(pid 1\\)\n" + stamp +
                            "  收到停止信号,退出\n");
  const std::string text = read_text(root() / "daemon.log");
  EXPECT_TRUE(std::regex_match(text, expected)) << text;
}

TEST_F(DaemonFilesTest, LoggingIntoAMissingFolderCreatesNothing) {
  const fs::path gone = root() / "gone";
  // Both calls get a folder that does not exist, and neither may create it.
  daemon_log(gone, "lost");
  write_pid_file(gone);
  EXPECT_FALSE(fs::exists(gone));
}

}  // namespace
}  // namespace tw
