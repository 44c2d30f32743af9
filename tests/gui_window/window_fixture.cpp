/*
 * Runs tarnwick-gui as a child process and watches it through the X display held in x_. start
 * keeps the child's pid in pid_; window polls for a viewable top-level window carrying that pid,
 * and painted and settled poll screenshots of it. exit_status reaps the child and clears pid_, so
 * TearDown kills and reaps only a run that has not already ended. The local-storage helpers open
 * WebKit's SQLite file directly, outside the program, so a seeded item has to be written before
 * start.
 */
#include "window_fixture.h"

#include <signal.h>
#include <sys/wait.h>

#include <thread>

#include "core/record/record.h"
#include "core/support/sqlite_db.h"
#include "support/eventually.h"

namespace tw::test {

using namespace std::chrono_literals;

fs::path gui_bin() {
  return fs::path(TARNWICK_BIN_DIR) / "tarnwick-gui";
}

fs::path shot(const std::string& name) {
  return fs::path(TARNWICK_SHOTS_DIR) / (name + ".png");
}

void GuiWindow::SetUp() {
  // The page checks for updates and reads the tools menu: never from the
  // network in a test.
  for (const char* var : {"TARNWICK_UPDATE_VANTREL_API", "TARNWICK_UPDATE_VANTREL_DL",
                          "TARNWICK_UPDATE_QZ_API", "TARNWICK_TOOLS_API"}) {
    sb_.env().set(var, "http://127.0.0.1:9/");
  }
  ASSERT_NO_FATAL_FAILURE(VaultFixture::SetUp());
}

void GuiWindow::record(const std::string& name, const std::string& content) {
  write_text(docs_ / name, content);
  auto vault = open_vault();
  ASSERT_TRUE(vault);
  auto recorded = record_file(*vault, docs_ / name, "manual", std::nullopt);
  ASSERT_TRUE(recorded) << recorded.error().render();
}

void GuiWindow::TearDown() {
  // pid_ is 0 when nothing was started or exit_status already reaped the child; the kill is
  // followed by waitpid so no unreaped child is left behind for the next test.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

void GuiWindow::start(const std::vector<std::string>& args) {
  auto pid = test::start_child(gui_bin().string(), args);
  ASSERT_TRUE(pid) << pid.error().render();
  pid_ = *pid;
}

unsigned long GuiWindow::window() {
  std::vector<unsigned long> found;
  EXPECT_TRUE(eventually([&] { return !(found = x_.windows_of(pid_)).empty(); }))
      << "no window of tarnwick-gui";
  return found.empty() ? 0 : found.front();
}

bool GuiWindow::painted(unsigned long w, const std::string& name) {
  // save_png returns how many distinct colours it saw, so more than 20 means the page has drawn
  // more than a plain background; a blank window, or one in a few flat colours, keeps the wait
  // going.
  return eventually([&] { return x_.save_png(w, shot(name)) > 20; });
}

bool GuiWindow::settled(unsigned long w, const std::string& name) {
  if (!painted(w, name)) return false;
  // Successive grabs are taken 500 ms apart, and the wait ends at the first pair that match
  // exactly, so a view that keeps changing runs the wait out and gives false.
  std::vector<unsigned> last = x_.pixels(w);
  const bool still = eventually([&] {
    std::this_thread::sleep_for(500ms);
    std::vector<unsigned> now = x_.pixels(w);
    const bool same = now == last;
    last = std::move(now);
    return same;
  });
  // Taken again after the wait, so the screenshot shows the last grab rather than the first
  // painted frame; this happens even when the wait failed.
  x_.save_png(w, shot(name));
  return still;
}

bool GuiWindow::page_called() {
  return eventually([&] { return fs::exists(sb_.data() / "index.db"); });
}

void GuiWindow::click_close(unsigned long w) {
  const WindowBox b = x_.box(w);
  x_.click(b.x + b.width - 23, b.y + 18);
}

std::optional<int> GuiWindow::exit_status(std::chrono::milliseconds limit) {
  int status = 0;
  const bool ended = eventually([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, limit);
  if (!ended) return std::nullopt;
  // Cleared so TearDown does not signal or wait for a pid that is already reaped.
  pid_ = 0;
  // A normal exit gives its code; a signal gives 128 plus its number, so SIGKILL (9) reads 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

namespace {

// The web view's local storage of the application's origin, as WebKit keeps
// it on disk under XDG_DATA_HOME: one SQLite table, values as UTF-16 text.
fs::path local_storage_file(const fs::path& data_home) {
  return data_home / "com.trovehost.tarnwick" / "localstorage" /
         "tarnwick_localhost_0.localstorage";
}

std::string utf16le(const std::string& ascii) {
  std::string out;
  for (char c : ascii) {
    // Each byte is followed by a zero byte, so "dark" becomes the 8 bytes d,0,a,0,r,0,k,0, the
    // little-endian UTF-16 form for ASCII text.
    out += c;
    out += '\0';
  }
  return out;
}

}  // namespace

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
  // Each 4 hex digits are one UTF-16LE unit with its low byte first, and only those first two
  // digits are kept: "6400" gives 'd'. A trailing group shorter than 4 digits is dropped.
  for (size_t i = 0; i + 4 <= hex->size(); i += 4) {
    text += static_cast<char>(std::stoi(hex->substr(i, 2), nullptr, 16));
  }
  return text;
}

}  // namespace tw::test
