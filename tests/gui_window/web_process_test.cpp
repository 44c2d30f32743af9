// The window outlives the web process that shows its page: killed, the
// process is replaced, the page starts again as at launch and takes clicks,
// and a call the old page left running does no harm; killed three times
// within a minute, the window says so in the page's language and closing the
// message ends the program. Screenshots go to build/gui-shots.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "support/eventually.h"
#include "web_processes.h"
#include "window_fixture.h"

namespace tw::test {
namespace {

using namespace std::chrono_literals;

// Tells when the program opens the vault's version cache. A page lists the
// files as it starts: an opening says that a page has loaded and called the
// program, so its web process is well under way. (A web process that ends
// while it is still being started takes WebKit, and with it the program,
// down.)
class CacheOpenings {
 public:
  explicit CacheOpenings(const fs::path& data_folder)
      : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    EXPECT_GE(fd_, 0);
    EXPECT_GE(::inotify_add_watch(fd_, data_folder.c_str(), IN_OPEN), 0);
  }
  ~CacheOpenings() { ::close(fd_); }
  CacheOpenings(const CacheOpenings&) = delete;
  CacheOpenings& operator=(const CacheOpenings&) = delete;

  // Waits for the next opening; false when none comes.
  bool next() {
    return eventually([&] { return seen(); });
  }

 private:
  // Whether the cache was opened since the last look.
  bool seen() {
    bool opened = false;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;) {
      for (ssize_t at = 0; at < n;) {
        inotify_event event;
        std::memcpy(&event, buffer + at, sizeof event);
        const char* name = buffer + at + sizeof event;
        if (event.len > 0 && std::strcmp(name, "index.db") == 0) opened = true;
        at += static_cast<ssize_t>(sizeof event + event.len);
      }
    }
    return opened;
  }

  int fd_;
};

// The inode of the TCP socket from local port `from` to remote port `to`,
// as the kernel lists the machine's sockets; empty when there is none.
std::string socket_inode(int from, int to) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the column titles
  while (std::getline(table, line)) {
    // "  0: 0100007F:2406 0100007F:9C40 01 ... uid timeout inode"
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
        timeout >> inode;
    const auto port_of = [](const std::string& address) {
      const size_t colon = address.rfind(':');
      return colon == std::string::npos ? -1 : std::stoi(address.substr(colon + 1), nullptr, 16);
    };
    if (port_of(local) == from && port_of(remote) == to) return inode;
  }
  return "";
}

// A loopback server that takes a connection and never answers: the request
// stays in flight until its sender gives up.
class SilentServer {
 public:
  SilentServer() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof addr;
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::listen(fd_, 8), 0);
    EXPECT_EQ(::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &size), 0);
    port_ = ntohs(addr.sin_port);
  }
  ~SilentServer() {
    if (connection_ >= 0) ::close(connection_);
    ::close(fd_);
  }
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

  // Waits for a connection; false when none comes.
  bool connected() {
    return eventually([&] {
      connection_ = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      return connection_ >= 0;
    });
  }

  // Whether process `pid` itself (not a process it started) holds the
  // sender's end of the connection: its request is still in flight.
  bool held_by(pid_t pid) {
    sockaddr_in peer{};
    socklen_t size = sizeof peer;
    if (::getpeername(connection_, reinterpret_cast<sockaddr*>(&peer), &size) != 0) return false;
    const std::string inode = socket_inode(ntohs(peer.sin_port), port_);
    if (inode.empty()) return false;
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
      if (fs::read_symlink(fd.path(), ec).string() == "socket:[" + inode + "]") return true;
    }
    return false;
  }

 private:
  int fd_;
  int port_ = 0;
  int connection_ = -1;
};

// The page's bar under the title bar, which names the view the page shows.
// (The title bar's buttons are drawn paler while the window has no focus.)
std::vector<unsigned> view_bar(XDisplay& x, unsigned long w) {
  const std::vector<unsigned> all = x.pixels(w);
  const size_t width = static_cast<size_t>(x.box(w).width);
  const size_t top = std::min(all.size(), width * 37), bottom = std::min(all.size(), width * 76);
  return {all.begin() + static_cast<std::ptrdiff_t>(top),
          all.begin() + static_cast<std::ptrdiff_t>(bottom)};
}

// The same picture, but for the few levels by which text drawn again may
// differ at its edges.
bool looks_alike(const std::vector<unsigned>& a, const std::vector<unsigned>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    for (int shift = 0; shift < 24; shift += 8) {
      const int one = static_cast<int>(a[i] >> shift & 0xFF);
      const int other = static_cast<int>(b[i] >> shift & 0xFF);
      if (std::abs(one - other) > 24) return false;
    }
  }
  return true;
}

class WebProcessEnd : public GuiWindow {
 protected:
  // The one live web process of the program once there is one that is not
  // `other_than`; 0 (and a failed expectation) when none comes.
  pid_t web_process(pid_t other_than = 0) {
    std::vector<pid_t> found;
    EXPECT_TRUE(eventually([&] {
      found = web_processes(pid_);
      return found.size() == 1 && found.front() != other_than;
    })) << found.size()
        << " web processes";
    return found.size() == 1 && found.front() != other_than ? found.front() : 0;
  }

  // Ends web process `web` and waits for the page to be loaded again and
  // call the program; the new web process, or 0 (and a failed expectation)
  // when none comes.
  pid_t end_and_replace(pid_t web, CacheOpenings& openings) {
    EXPECT_EQ(::kill(web, SIGKILL), 0);
    const pid_t next = web_process(web);
    EXPECT_TRUE(openings.next()) << "the page was not loaded again";
    return next;
  }

  // Clicks the page's own close button until the program ends: a page whose
  // process is gone never takes the click. The exit code.
  std::optional<int> close_from_the_page(unsigned long w) {
    std::optional<int> status;
    eventually([&] {
      click_close(w);
      return (status = exit_status(1s)).has_value();
    });
    return status;
  }
};

// The page's update check waits on a server that never answers when the
// page's process is killed; the check ends later, its reply to a page that is
// gone.
TEST_F(WebProcessEnd, AKilledWebProcessIsReplacedWhileACallOfTheOldPageRunsOn) {
  record("notes.md", "# notes\n");
  SilentServer updates;
  sb_.env().set("TARNWICK_UPDATE_QZ_API", updates.url());
  CacheOpenings openings(sb_.data());
  start({});
  const unsigned long w = window();
  ASSERT_NE(w, 0u);
  ASSERT_TRUE(openings.next()) << "the page never called the program";
  const pid_t first = web_process();
  ASSERT_NE(first, 0);
  ASSERT_TRUE(updates.connected()) << "the page never checked for updates";
  ASSERT_TRUE(updates.held_by(pid_)) << "the check ended before the test saw it";
  EXPECT_NE(end_and_replace(first, openings), 0);
  EXPECT_TRUE(eventually([&] { return !updates.held_by(pid_); }))
      << "the old page's check never ended";
  EXPECT_TRUE(settled(w, "web-process-replaced"));
  EXPECT_EQ(close_from_the_page(w), 0);
}

// Launched with a document, moved on to the settings, killed: the new page
// shows the document again, as at launch.
TEST_F(WebProcessEnd, APageLoadedAgainStartsAsAtLaunch) {
  record("notes.md", "# notes\n");
  CacheOpenings openings(sb_.data());
  // Out of the window, so that nothing shows a hover.
  x_.move(1900, 1190);
  start({(docs_ / "notes.md").string()});
  const unsigned long w = window();
  ASSERT_NE(w, 0u);
  ASSERT_TRUE(openings.next()) << "the page never called the program";
  ASSERT_TRUE(settled(w, "web-process-launch"));
  const std::vector<unsigned> at_launch = view_bar(x_, w);
  const WindowBox b = x_.box(w);
  // The gear, left of the three window buttons.
  x_.click(b.x + b.width - 3 * 46 - 23, b.y + 18);
  x_.move(1900, 1190);
  ASSERT_TRUE(eventually([&] { return !looks_alike(view_bar(x_, w), at_launch); }))
      << "no settings page";
  ASSERT_TRUE(settled(w, "web-process-settings"));

  EXPECT_NE(end_and_replace(web_process(), openings), 0);
  EXPECT_TRUE(eventually([&] { return looks_alike(view_bar(x_, w), at_launch); }))
      << "the page did not start as at launch";
  EXPECT_TRUE(settled(w, "web-process-launch-again"));
}

TEST_F(WebProcessEnd, ThreeEndsWithinAMinuteEndTheProgramAfterAMessageInThePagesLanguage) {
  // The system's language is English; the page shows the one the user chose.
  ScopedEnv env;
  env.set("LC_ALL", "C.UTF-8");
  env.unset("LANGUAGE");
  struct Case {
    const char* chosen;
    const char* title;
  };
  for (const Case& c : {Case{"zh-CN", "页面已停止运行"}, Case{"en", "The page stopped working"}}) {
    SCOPED_TRACE(c.chosen);
    seed_item(sb_.xdg_data(), "tarnwick-lang", c.chosen);
    CacheOpenings openings(sb_.data());
    start({});
    const unsigned long w = window();
    ASSERT_NE(w, 0u);
    ASSERT_TRUE(openings.next()) << "the page never called the program";
    ASSERT_TRUE(painted(w));
    pid_t web = web_process();
    for (int end = 1; end <= 2; ++end) {
      ASSERT_NE(web, 0) << "before end " << end;
      web = end_and_replace(web, openings);
    }
    ASSERT_NE(web, 0) << "before end 3";
    ASSERT_EQ(::kill(web, SIGKILL), 0);
    // The message: a window of its own over the page, whose process is not
    // started again.
    unsigned long message = 0;
    ASSERT_TRUE(eventually([&] {
      for (const unsigned long m : x_.windows_of(pid_)) {
        if (m != w) message = m;
      }
      return message != 0;
    })) << "no message";
    EXPECT_EQ(x_.title(message), c.title);
    EXPECT_TRUE(settled(message, std::string("web-process-message-") + c.chosen));
    EXPECT_TRUE(painted(w, std::string("web-process-message-over-the-window-") + c.chosen));
    EXPECT_TRUE(web_processes(pid_).empty());
    // Dismissed from the keyboard (X hands keys to the window under the
    // pointer here): its one button is the default.
    const WindowBox m = x_.box(message);
    x_.move(m.x + m.width / 2, m.y + m.height / 2);
    x_.key("Return");
    EXPECT_EQ(exit_status(), 1);
  }
}

}  // namespace
}  // namespace tw::test
