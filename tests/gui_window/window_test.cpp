// tarnwick-gui in a real window under Xvfb: the page served from the program,
// its calls answered, the white-label title and icon, the frame driven with
// the pointer, and the command line's `ui` starting it. Screenshots go to
// build/gui-shots for a person to look at.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "support/eventually.h"
#include "web_processes.h"
#include "window_fixture.h"

namespace tw::test {
namespace {

using namespace std::chrono_literals;

// True when the window shows both a strong green and a strong red: the
// comparison's inserted and deleted lines (their marks in the overview ruler
// are the strongest of each).
bool shows_insertion_and_deletion(const std::vector<unsigned>& pixels) {
  bool green = false, red = false;
  for (const unsigned p : pixels) {
    const int r = static_cast<int>(p >> 16 & 0xFF), g = static_cast<int>(p >> 8 & 0xFF),
              b = static_cast<int>(p & 0xFF);
    green = green || (g > r + 30 && g > b + 15);
    red = red || (r > g + 40 && r > b + 40);
    if (green && red) return true;
  }
  return false;
}

TEST_F(GuiWindow, ShowsTheEmbeddedPageAndAnswersItsCalls) {
  record("notes.md", "# notes\n");
  record("todo.txt", "one\n");
  record("todo.txt", "one\ntwo\n");
  start({});
  const unsigned long w = window();
  ASSERT_NE(w, 0u);
  EXPECT_EQ(x_.title(w), "tarnwick");
  const WindowBox b = x_.box(w);
  EXPECT_EQ(b.width, 1280);
  EXPECT_EQ(b.height, 800);
  EXPECT_EQ(x_.motif_decorations(w), 0) << "the window has no system frame";
  // The page lists the files once the vault status came back: the cache
  // appears in the data folder.
  EXPECT_TRUE(page_called()) << "no list_files call reached the dispatcher";
  EXPECT_TRUE(settled(w, "window")) << "the window shows no page";
}

TEST_F(GuiWindow, WhiteLabelTitleAndIcon) {
  record("a.md", "first line\n");
  record("a.md", "first line\nsecond line\n");
  start({"--app", "vantrel", (docs_ / "a.md").string()});
  const unsigned long w = window();
  ASSERT_NE(w, 0u);
  // The page answers launch_info and then titles the window itself.
  std::string title;
  EXPECT_TRUE(eventually([&] {
    title = x_.title(w);
    return title == "历史版本 - vantrel" || title == "Version History - vantrel";
  })) << title;
  const auto icon = x_.icon_pixel(w, 128, 8);
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->first, 256);
  EXPECT_EQ(icon->second, 0x7c3aedu) << "the white-label icon";
  EXPECT_TRUE(settled(w, "white-label"));
}

TEST_F(GuiWindow, TwoFilesOpenInTheComparison) {
  write_text(docs_ / "left.md", "# Title\nsame line\nold line\n");
  write_text(docs_ / "right.md", "# Title\nsame line\nnew line\nadded line\n");
  start({(docs_ / "left.md").string(), (docs_ / "right.md").string()});
  const unsigned long w = window();
  ASSERT_NE(w, 0u);
  // The editor loads from the program's own scheme on first use; a view
  // that stays still before it has come is no comparison yet.
  EXPECT_TRUE(eventually([&] { return shows_insertion_and_deletion(x_.pixels(w)); }))
      << "the comparison never showed its changes";
  EXPECT_TRUE(settled(w, "compare"));
}

TEST_F(GuiWindow, TheSettingsPageShowsWhatItsCommandsAnswer) {
  start({});
  const unsigned long w = window();
  ASSERT_NE(w, 0u);
  ASSERT_TRUE(page_called());
  ASSERT_TRUE(painted(w));
  // The gear, left of the three window buttons.
  const WindowBox b = x_.box(w);
  x_.click(b.x + b.width - 3 * 46 - 23, b.y + 18);
  EXPECT_TRUE(settled(w, "settings"));
}

TEST_F(GuiWindow, TheDefaultIconIsTheProgramsOwn) {
  start({});
  const unsigned long w = window();
  ASSERT_NE(w, 0u);
  const auto icon = x_.icon_pixel(w, 128, 8);
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->second, 0x2f6fedu);
}

// Holds the button down at (x, y) and moves the pointer to (to_x, to_y),
// nudging it there until `reached` (the window may take the press late),
// then lets go.
template <class F>
bool drag(XDisplay& x, int from_x, int from_y, int to_x, int to_y, F reached) {
  x.move(from_x, from_y);
  x.press();
  bool done = false;
  for (int step = 0; step < 400 && !done; ++step) {
    x.move(to_x + step % 2, to_y);
    std::this_thread::sleep_for(25ms);
    x.move(to_x, to_y);
    done = eventually(reached, 25ms);
  }
  x.release();
  // The window lets go of the pointer once it has seen the release.
  return eventually([&] { return x.pointer_free(); }) && done;
}

TEST_F(GuiWindow, TheFrameMovesAndResizesWithThePointer) {
  start({});
  const unsigned long w = window();
  ASSERT_NE(w, 0u);
  ASSERT_TRUE(page_called());
  ASSERT_TRUE(painted(w));
  const WindowBox before = x_.box(w);

  // A press on the title bar's empty middle, then a move: the page asks to
  // drag, the window follows the pointer.
  WindowBox moved;
  EXPECT_TRUE(drag(x_, before.x + 600, before.y + 18, before.x + 700, before.y + 118,
                   [&] {
                     moved = x_.box(w);
                     return moved.x - before.x == 100 && moved.y - before.y == 100;
                   }))
      << moved.x - before.x << "," << moved.y - before.y;
  EXPECT_EQ(moved.width, before.width);

  // A press on the right edge resizes instead of reaching the page.
  WindowBox wider;
  const int edge_x = moved.x + moved.width - 2;
  EXPECT_TRUE(drag(x_, edge_x, moved.y + 400, edge_x + 100, moved.y + 400, [&] {
    wider = x_.box(w);
    return wider.width == moved.width + 100;
  })) << wider.width;
  EXPECT_EQ(wider.x, moved.x);
  EXPECT_EQ(wider.height, moved.height);
}

TEST_F(GuiWindow, TheCloseButtonEndsTheProgram) {
  start({});
  const unsigned long w = window();
  ASSERT_NE(w, 0u);
  ASSERT_TRUE(page_called());
  ASSERT_TRUE(painted(w));
  click_close(w);
  EXPECT_EQ(exit_status(), 0);
}

TEST_F(GuiWindow, LocalStorageSurvivesARestart) {
  // The theme chosen under the former product's key: the page moves it to
  // its own key, and the next run reads it from there.
  seed_item(sb_.xdg_data(), "ombrel-theme", "dark");
  for (int run = 1; run <= 2; ++run) {
    // The page's file listing makes the cache anew: the sign that it runs.
    fs::remove(sb_.data() / "index.db");
    start({});
    const unsigned long w = window();
    ASSERT_NE(w, 0u);
    ASSERT_TRUE(page_called());
    ASSERT_TRUE(painted(w, "dark-" + std::to_string(run)));
    // The page's middle in the dark palette.
    const auto colour = x_.pixel(w, 640, 600);
    EXPECT_LT((colour >> 16 & 0xff) + (colour >> 8 & 0xff) + (colour & 0xff), 3u * 0x50)
        << "run " << run << ": " << std::hex << colour;
    click_close(w);
    ASSERT_EQ(exit_status(), 0) << "run " << run;
    EXPECT_EQ(stored_item(sb_.xdg_data(), "tarnwick-theme"), "dark") << "run " << run;
  }
}

TEST_F(GuiWindow, TheUiCommandStartsIt) {
  write_text(docs_ / "a.md", "a\n");
  // The desktop program keeps the standard streams `ui` hands it: a file
  // here, so that nothing waits for them to close.
  const fs::path out = sb_.root() / "ui.out";
  RunResult ui =
      run_program("/bin/sh", {"-c", "\"$0\" ui \"$1\" >\"$2\" 2>&1", tarnwick_bin().string(),
                              (docs_ / "a.md").string(), out.string()});
  ASSERT_EQ(ui.exit_code, 0) << read_text(out);
  EXPECT_NE(read_text(out).find("✔ 已打开 tarnwick 图形界面("), std::string::npos)
      << read_text(out);
  std::optional<pid_t> started;
  EXPECT_TRUE(eventually([&] {
    for (unsigned long w : x_.titled_windows()) {
      const auto pid = x_.pid(w);
      std::error_code ec;
      if (pid && fs::read_symlink("/proc/" + std::to_string(*pid) + "/exe", ec) ==
                     fs::canonical(gui_bin())) {
        started = pid;
        return true;
      }
    }
    return false;
  }));
  ASSERT_TRUE(started);
  ::kill(*started, SIGKILL);
}

// A loopback port that nothing listens on at the moment.
int free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof addr;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size) == 0) {
    port = ntohs(addr.sin_port);
  }
  ::close(fd);
  return port;
}

// The socket inodes that process `root` and every process below it hold.
std::set<std::string> sockets_below(pid_t root) {
  std::set<std::string> inodes;
  for (const pid_t pid : process_family(root)) {
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
      const std::string target = fs::read_symlink(fd.path(), ec).string();
      if (target.starts_with("socket:[")) inodes.insert(target.substr(8, target.size() - 9));
    }
  }
  return inodes;
}

// Whether process `pid` (or one it started) listens on TCP `port`, as the
// kernel lists the machine's sockets. Another program that happens to take
// the port meanwhile does not count.
bool listening_on(int port, pid_t pid) {
  const std::set<std::string> ours = sockets_below(pid);
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the column titles
    while (std::getline(in, line)) {
      // "  0: 0100007F:2406 00000000:0000 0A ... uid timeout inode": the
      // local port in hex, the state (0A for a listener), the socket's inode.
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
          timeout >> inode;
      const size_t colon = local.rfind(':');
      if (colon != std::string::npos && state == "0A" &&
          std::stoi(local.substr(colon + 1), nullptr, 16) == port && ours.count(inode)) {
        return true;
      }
    }
  }
  return false;
}

// WebKit's remote inspector would let any account on the machine drive the
// page, and through it read the user's files: the program drops the request.
// Only a run for a test that drives the window keeps it (WebKit's WebDriver
// reaches the page that way), which also shows that WebKit would listen.
// WebKit serves one of the two when both are set, so each has runs of its own.
TEST_F(GuiWindow, TheRemoteInspectorIsNeverServed) {
  for (const char* variable : {"WEBKIT_INSPECTOR_HTTP_SERVER", "WEBKIT_INSPECTOR_SERVER"}) {
    for (const bool automated : {false, true}) {
      SCOPED_TRACE(std::string(variable) + (automated ? " under automation" : " in a user's run"));
      const int port = free_port();
      ASSERT_NE(port, 0);
      ScopedEnv env;
      env.set(variable, "127.0.0.1:" + std::to_string(port));
      if (automated) env.set("TARNWICK_AUTOMATION", "1");
      fs::remove(sb_.data() / "index.db");
      start({});
      const unsigned long w = window();
      ASSERT_NE(w, 0u);
      if (automated) {
        EXPECT_TRUE(eventually([&] { return listening_on(port, pid_); }));
      } else {
        // The page has drawn itself and called the program: WebKit is up.
        ASSERT_TRUE(page_called());
        ASSERT_TRUE(painted(w, "no-inspector"));
        EXPECT_FALSE(listening_on(port, pid_));
      }
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      pid_ = 0;
    }
  }
}

// GTK's inspector would open a second window that edits the first.
TEST_F(GuiWindow, GtksInspectorNeverOpens) {
  ScopedEnv env;
  env.set("GTK_DEBUG", "interactive");
  start({});
  const unsigned long w = window();
  ASSERT_NE(w, 0u);
  ASSERT_TRUE(page_called());
  EXPECT_TRUE(settled(w, "no-gtk-inspector"));
  EXPECT_EQ(x_.windows_of(pid_).size(), 1u);
}

}  // namespace
}  // namespace tw::test
