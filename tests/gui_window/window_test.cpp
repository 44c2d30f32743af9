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

#include "core/record/record.h"
#include "core/support/sqlite_db.h"
#include "core/vault/vault_paths.h"
#include "support/eventually.h"
#include "support/test_support.h"
#include "support/vault_fixture.h"
#include "x_display.h"

namespace tw::test {
namespace {

using namespace std::chrono_literals;

fs::path gui_bin() {
  return fs::path(TARNWICK_BIN_DIR) / "tarnwick-gui";
}

fs::path shot(const std::string& name) {
  return fs::path(TARNWICK_SHOTS_DIR) / (name + ".png");
}

// One run of the program with its own data folder, ended by the test.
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

class GuiWindow : public VaultFixture {
 protected:
  void SetUp() override {
    // The page checks for updates and reads the tools menu: never from the
    // network in a test.
    for (const char* var : {"TARNWICK_UPDATE_VANTREL_API", "TARNWICK_UPDATE_VANTREL_DL",
                            "TARNWICK_UPDATE_QZ_API", "TARNWICK_TOOLS_API"}) {
      sb_.env().set(var, "http://127.0.0.1:9/");
    }
    ASSERT_NO_FATAL_FAILURE(VaultFixture::SetUp());
  }

  // Writes `content` to document `name` and records it.
  void record(const std::string& name, const std::string& content) {
    write_text(docs_ / name, content);
    auto vault = open_vault();
    ASSERT_TRUE(vault);
    auto recorded = record_file(*vault, docs_ / name, "manual", std::nullopt);
    ASSERT_TRUE(recorded) << recorded.error().render();
  }

  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  void start(const std::vector<std::string>& args) {
    auto pid = test::start_child(gui_bin().string(), args);
    ASSERT_TRUE(pid) << pid.error().render();
    pid_ = *pid;
  }

  // The program's window once it is mapped.
  unsigned long window() {
    std::vector<unsigned long> found;
    EXPECT_TRUE(eventually([&] { return !(found = x_.windows_of(pid_)).empty(); }))
        << "no window of tarnwick-gui";
    return found.empty() ? 0 : found.front();
  }

  // Waits until the page has drawn itself (its script builds everything the
  // window shows), keeping the last look as screenshot `name`.
  bool painted(unsigned long w, const std::string& name = "last") {
    return eventually([&] { return x_.save_png(w, shot(name)) > 20; });
  }

  // Waits until the window has drawn its page and then stopped changing for
  // a moment, and keeps that look as screenshot `name`.
  bool settled(unsigned long w, const std::string& name) {
    if (!painted(w, name)) return false;
    std::vector<unsigned> last = x_.pixels(w);
    const bool still = eventually([&] {
      std::this_thread::sleep_for(500ms);
      std::vector<unsigned> now = x_.pixels(w);
      const bool same = now == last;
      last = std::move(now);
      return same;
    });
    x_.save_png(w, shot(name));
    return still;
  }

  // Waits for the program to end on its own; its exit code.
  std::optional<int> exit_status(std::chrono::milliseconds limit = 20s) {
    int status = 0;
    const bool ended = eventually([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, limit);
    if (!ended) return std::nullopt;
    pid_ = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  XDisplay x_;
  pid_t pid_ = 0;
};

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
  EXPECT_TRUE(eventually([&] { return fs::exists(sb_.data() / "index.db"); }))
      << "no list_files call reached the dispatcher";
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
  ASSERT_TRUE(eventually([&] { return fs::exists(sb_.data() / "index.db"); }));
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
  ASSERT_TRUE(eventually([&] { return fs::exists(sb_.data() / "index.db"); }));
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
  ASSERT_TRUE(eventually([&] { return fs::exists(sb_.data() / "index.db"); }));
  ASSERT_TRUE(painted(w));
  const WindowBox b = x_.box(w);
  x_.click(b.x + b.width - 23, b.y + 18);
  EXPECT_EQ(exit_status(), 0);
}

// The web view's local storage of the application's origin, as WebKit keeps
// it on disk under XDG_DATA_HOME: one SQLite table, values as UTF-16 text.
fs::path local_storage_file(const fs::path& data_home) {
  return data_home / "com.trovehost.tarnwick" / "localstorage" /
         "tarnwick_localhost_0.localstorage";
}

std::string utf16le(const std::string& ascii) {
  std::string out;
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

void seed_item(const fs::path& data_home, const std::string& key, const std::string& value) {
  const fs::path file = local_storage_file(data_home);
  fs::create_directories(file.parent_path());
  auto db = SqliteDb::open(file);
  ASSERT_TRUE(db);
  ASSERT_TRUE(
      db->exec("CREATE TABLE IF NOT EXISTS ItemTable (key TEXT UNIQUE ON CONFLICT "
               "REPLACE, value BLOB NOT NULL ON CONFLICT FAIL)"));
  auto stmt = db->prepare("INSERT INTO ItemTable VALUES(?1, CAST(?2 AS BLOB))");
  ASSERT_TRUE(stmt);
  ASSERT_TRUE(stmt->bind_text(1, key));
  ASSERT_TRUE(stmt->bind_text(2, utf16le(value)));
  ASSERT_TRUE(stmt->run());
}

std::optional<std::string> stored_item(const fs::path& data_home, const std::string& key) {
  auto db = SqliteDb::open(local_storage_file(data_home), false);
  if (!db) return std::nullopt;
  auto stmt = db->prepare("SELECT hex(value) FROM ItemTable WHERE key=?1");
  if (!stmt || !stmt->bind_text(1, key)) return std::nullopt;
  auto row = stmt->step();
  if (!row || !*row) return std::nullopt;
  auto hex = stmt->column_text(0);
  if (!hex) return std::nullopt;
  std::string text;
  for (size_t i = 0; i + 4 <= hex->size(); i += 4) {
    text += static_cast<char>(std::stoi(hex->substr(i, 2), nullptr, 16));
  }
  return text;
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
    ASSERT_TRUE(eventually([&] { return fs::exists(sb_.data() / "index.db"); }));
    ASSERT_TRUE(painted(w, "dark-" + std::to_string(run)));
    // The page's middle in the dark palette.
    const auto colour = x_.pixel(w, 640, 600);
    EXPECT_LT((colour >> 16 & 0xff) + (colour >> 8 & 0xff) + (colour & 0xff), 3u * 0x50)
        << "run " << run << ": " << std::hex << colour;
    const WindowBox b = x_.box(w);
    x_.click(b.x + b.width - 23, b.y + 18);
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
  std::set<pid_t> family{root};
  // Parents are listed before their children only by chance: go round until
  // no new child turns up.
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const std::string name = entry.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream stat(entry.path() / "stat");
      std::string line;
      std::getline(stat, line);
      const size_t close = line.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(line.substr(close + 1));
      std::string state;
      pid_t parent = 0;
      rest >> state >> parent;
      const pid_t pid = std::stoi(name);
      if (family.count(parent) && family.insert(pid).second) grew = true;
    }
  }
  std::set<std::string> inodes;
  for (const pid_t pid : family) {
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
        ASSERT_TRUE(eventually([&] { return fs::exists(sb_.data() / "index.db"); }));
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
  ASSERT_TRUE(eventually([&] { return fs::exists(sb_.data() / "index.db"); }));
  EXPECT_TRUE(settled(w, "no-gtk-inspector"));
  EXPECT_EQ(x_.windows_of(pid_).size(), 1u);
}

}  // namespace
}  // namespace tw::test
