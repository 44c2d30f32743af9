// Opening links: only https, handed to xdg-open as one argument.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "gui_test_support.h"
#include "support/eventually.h"

namespace tw::gui::test {
namespace {

// A fake xdg-open first on PATH that appends its arguments to `log`, one
// "argc=N" line and one line per argument.
void install_fake_xdg_open(Sandbox& sb, const fs::path& log) {
  // The fake goes into the sandbox's own bin folder, and PATH names that folder first, so it
  // shadows any real xdg-open in /usr/bin or /bin.
  const fs::path bin = sb.root() / "bin";
  fs::create_directories(bin);
  // The output is appended with >>, so a second call adds lines after the first instead of
  // replacing them.
  write_script(bin / "xdg-open",
               "{ printf 'argc=%s\\n' \"$#\"; for a in \"$@\"; do printf '%s\\n' "
               "\"$a\"; done; } >> '" +
                   log.string() + "'\n");
  sb.env().set("PATH", bin.string() + ":/usr/bin:/bin");
}

// Polls until the log holds at least `lines` newline-ended lines and returns the text read last. A
// missing file reads as empty, because the opener may not have run yet.
std::string wait_for_text(const fs::path& path, size_t lines) {
  std::string text;
  tw::test::eventually([&] {
    text = fs::exists(path) ? read_text(path) : "";
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) >= lines;
  });
  return text;
}

// Builds the JSON argument object with the single key "url".
std::string url_arg(const std::string& url) {
  return "{" + arg("url", url) + "}";
}

TEST(UpdateOpenUrl, RefusesEverythingButHttpsLinksAndStartsNothing) {
  Sandbox sb;
  const fs::path log = sb.root() / "opened";
  install_fake_xdg_open(sb, log);
  Gui gui;
  for (const char* link : {"Https://example.com/", "HTTPS://example.com/", " https://example.com/",
                           "https:/example.com/", "http://example.com/", "file:///etc/passwd",
                           "/etc/passwd", "https:/", "", "-https://x"}) {
    EXPECT_EQ(gui.fails("update_open_url", url_arg(link)),
              err_payload("", std::string("拒绝打开非 https 链接: ") + link))
        << link;
  }
  // A missing url key is rejected by argument parsing, with its own message, before any link
  // check.
  EXPECT_EQ(gui.fails("update_open_url", "{}"),
            "invalid args `url` for command `update_open_url`: command update_open_url missing "
            "required key url");
  // Any opener would start asynchronously, so the test waits briefly before asserting that no
  // refused link reached the fake.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(fs::exists(log));
}

TEST(UpdateOpenUrl, HandsHttpsLinksToXdgOpenUnchanged) {
  Sandbox sb;
  const fs::path log = sb.root() / "opened";
  install_fake_xdg_open(sb, log);
  Gui gui;
  EXPECT_EQ(gui.ok("update_open_url", url_arg("https://")), nullptr);
  EXPECT_EQ(wait_for_text(log, 2), "argc=1\nhttps://\n");
  fs::remove(log);
  // A space, a semicolon and $(id) arrive verbatim in one argument, so nothing splits the link or
  // expands it through a shell.
  EXPECT_EQ(gui.ok("update_open_url", url_arg("https://e.com/a b;$(id)")), nullptr);
  EXPECT_EQ(wait_for_text(log, 2), "argc=1\nhttps://e.com/a b;$(id)\n");
}

TEST(UpdateOpenUrl, SaysSoWhenNoOpenerCanBeStarted) {
  Sandbox sb;
  // PATH names a folder that was never created, so no opener can be found and the command fails
  // with the open-failure message.
  sb.env().set("PATH", (sb.root() / "empty").string());
  Gui gui;
  EXPECT_EQ(gui.fails("update_open_url", url_arg("https://example.com/x")),
            err_payload("", "打开链接失败: https://example.com/x"));
}

}  // namespace
}  // namespace tw::gui::test
