// The daemon's control files in a temporary data folder.
#include "core/daemon_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "platform/files.h"
#include "support/test_support.h"

namespace tw {
namespace {

using test::read_text;
using test::write_text;

// Truncates the current wall-clock time to whole seconds since the epoch, the same unit the tests
// pass to platform::set_mtime, so an age of 3 lands 3 seconds behind now.
int64_t now_s() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

class DaemonFilesTest : public testing::Test {
 protected:
  // This process works in the data folder, as its daemon does, so that its
  // own id counts as a live daemon of it.
  void SetUp() override {
    // The starting folder is kept so TearDown can put the process back where it was.
    saved_cwd_ = fs::current_path();
    fs::current_path(root());
  }
  void TearDown() override { fs::current_path(saved_cwd_); }

  fs::path root() const { return dir_.path(); }
  // daemon_alive_pid takes the vault layout derived from the temporary folder, not the folder
  // itself.
  VaultPaths paths() const { return vault_paths(root()); }
  fs::path pid_file() const { return root() / "daemon.pid"; }

  test::TempDir dir_;
  fs::path saved_cwd_;
};

struct LivenessCase {
  std::string content;  // "P" stands for this process's id
  // The age is subtracted from now to set the file's modification time: 16 puts it 16 seconds in
  // the past, and -10 puts it 10 seconds ahead.
  int64_t age_s;        // negative: in the future
  DaemonStatus expected;
};

TEST_F(DaemonFilesTest, LivenessFollowsTheHeartbeatAgeAndTheContent) {
  const uint32_t me = static_cast<uint32_t>(::getpid());
  // Fresh is 3 seconds and stale is 16. Blanks around the number, including Unicode ones, are
  // accepted, as are a leading "+" and leading zeros. A sign with no digits, a minus, a second
  // number, a non-digit byte and anything past 4294967295 all give no daemon.
  const std::vector<LivenessCase> cases = {
      {"P", 3, me},
      {"P", 16, std::nullopt},
      {"P", -10, std::nullopt},
      {" P\r\n", 3, me},
      {"\u3000P\u2028", 3, me},
      {"+P", 3, me},
      {"00P", 3, me},
      {"-P", 3, std::nullopt},
      {"12a4", 3, std::nullopt},
      {"", 3, std::nullopt},
      {"+", 3, std::nullopt},
      {"+-1", 3, std::nullopt},
      {"P P", 3, std::nullopt},
      {"4294967296", 3, std::nullopt},
      {"99999999999999999999", 3, std::nullopt},
      {"\xff"
       "P",
       3, std::nullopt},
      // Well formed and fresh, yet no daemon: nothing runs with that id.
      {"4294967295", 3, std::nullopt},
  };
  for (const LivenessCase& c : cases) {
    std::string content = c.content;
    // Only the first "P" is replaced, so "P P" becomes "<pid> P" and stays malformed.
    if (const size_t p = content.find('P'); p != std::string::npos) {
      content.replace(p, 1, std::to_string(me));
    }
    SCOPED_TRACE(testing::Message() << "content '" << content << "' age " << c.age_s);
    write_text(pid_file(), content);
    // Liveness is driven through the file's modification time, so each case rewrites both the
    // content and the mtime before asking.
    ASSERT_TRUE(platform::set_mtime(pid_file(), now_s() - c.age_s, 0));
    EXPECT_EQ(daemon_alive_pid(paths()), c.expected);
  }
}

// Both a missing file and a folder in the file's place count as no daemon.
TEST_F(DaemonFilesTest, NoFileOrAFolderMeansNoDaemon) {
  EXPECT_EQ(daemon_alive_pid(paths()), std::nullopt);
  fs::create_directory(pid_file());
  EXPECT_EQ(daemon_alive_pid(paths()), std::nullopt);
}

TEST_F(DaemonFilesTest, ThePidFileHoldsExactlyTheDigitsAndNoTemporaryFileStays) {
  // Longer stale content makes sure write_pid_file replaces the whole file rather than overwriting
  // its first bytes, which would leave " and more" behind.
  write_text(pid_file(), "999999999 and more");
  write_pid_file(root());
  EXPECT_EQ(read_text(pid_file()), std::to_string(::getpid()));
  EXPECT_EQ(daemon_alive_pid(paths()), static_cast<uint32_t>(::getpid()));
  std::vector<fs::path> names;
  // Listing the folder afterwards shows that no temporary file used for the write is left next to
  // daemon.log or daemon.pid.
  for (const auto& e : fs::directory_iterator(root())) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<fs::path>{"daemon.pid"});
}

TEST_F(DaemonFilesTest, ALinkInPlaceOfTheLogIsNeverWrittenThrough) {
  write_text(root() / "precious.md", "keep me");
  // daemon.log is a symbolic link to another file, so a log call that followed the link would
  // change precious.md.
  fs::create_symlink(root() / "precious.md", root() / "daemon.log");
  daemon_log(root(), "收到停止信号,退出");
  EXPECT_EQ(read_text(root() / "precious.md"), "keep me");
}

TEST_F(DaemonFilesTest, LogLinesAreAppendedInCallOrderWithATimeStamp) {
  write_text(root() / "daemon.log", "earlier\n");
  daemon_log(root(), "守护启动 (pid 1)");
  daemon_log(root(), "收到停止信号,退出");
  // Each line is a month-day and time stamp, two spaces, then the message. Parentheses in the
  // message are escaped for the regex, and regex_match must cover the whole file, so no extra
  // output is allowed.
  const std::string stamp = R"(\d\d-\d\d \d\d:\d\d:\d\d)";
  const std::regex expected("earlier\n" + stamp + "  守护启动 \\(pid 1\\)\n" + stamp +
                            "  收到停止信号,退出\n");
  const std::string text = read_text(root() / "daemon.log");
  EXPECT_TRUE(std::regex_match(text, expected)) << text;
}

TEST_F(DaemonFilesTest, LoggingIntoAMissingFolderCreatesNothing) {
  const fs::path gone = root() / "gone";
  // Neither writer may create the folder it is given.
  daemon_log(gone, "lost");
  write_pid_file(gone);
  EXPECT_FALSE(fs::exists(gone));
  EXPECT_EQ(daemon_alive_pid(vault_paths(gone)), std::nullopt);
}

}  // namespace
}  // namespace tw
