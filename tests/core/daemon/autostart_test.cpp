// Autostart through the XDG entry, with XDG_CONFIG_HOME in a temporary
// folder: the switch, the query against the running path, the former
// product's entry and the names that cannot be file names.
#include "core/daemon/autostart.h"

#include <gtest/gtest.h>

#include "platform/autostart_entry.h"
#include "support/test_support.h"

namespace tw {
namespace {

namespace fs = std::filesystem;
using test::read_text;
using test::Sandbox;
using test::write_text;

// The autostart folder as placed inside the sandbox, under its xdg-config folder.
fs::path autostart_folder(const Sandbox& sb) {
  return sb.root() / "xdg-config" / "autostart";
}

TEST(Autostart, ValueNameComesFromTheEnvironmentWhenValid) {
  Sandbox sb;
  // Unset, the default name is used; a set value is taken as is, even when empty. A value that is
  // not valid UTF-8 falls back to the default.
  sb.env().unset("TARNWICK_AUTOSTART_VALUE");
  EXPECT_EQ(autostart_value_name(), "tarnwick");
  sb.env().set("TARNWICK_AUTOSTART_VALUE", "tw-dev");
  EXPECT_EQ(autostart_value_name(), "tw-dev");
  sb.env().set("TARNWICK_AUTOSTART_VALUE", "");
  EXPECT_EQ(autostart_value_name(), "");
  sb.env().set("TARNWICK_AUTOSTART_VALUE", "bad\xff");
  EXPECT_EQ(autostart_value_name(), "tarnwick");
}

TEST(Autostart, CommandLineQuotesThePath) {
  Sandbox sb;
  sb.env().unset("TARNWICK_HOME");
  // The executable path is double-quoted; with TARNWICK_HOME unset, no env prefix is added.
  EXPECT_EQ(autostart_command_line("/opt/tw/tarnwick"), "\"/opt/tw/tarnwick\" start --boot");
}

TEST(Autostart, OnThenStatusIsOnAndOffRemovesTheEntry) {
  Sandbox sb;
  sb.env().unset("TARNWICK_AUTOSTART_VALUE");
  sb.env().unset("TARNWICK_HOME");
  const fs::path exe = "/opt/tw/tarnwick";
  // The query returns a Result holding a bool; no entry reads as off.
  EXPECT_FALSE(*autostart_query(exe));
  ASSERT_TRUE(write_autostart_entry(true, exe));
  const fs::path file = autostart_folder(sb) / "tarnwick.desktop";
  // Searching with a newline on both sides makes the Exec text match a whole line of the entry.
  EXPECT_NE(read_text(file).find("\nExec=\"/opt/tw/tarnwick\" start --boot\n"), std::string::npos);
  EXPECT_TRUE(*autostart_query(exe));
  // Twice is as good as once.
  ASSERT_TRUE(write_autostart_entry(true, exe));
  EXPECT_TRUE(*autostart_query(exe));

  ASSERT_TRUE(write_autostart_entry(false, exe));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(*autostart_query(exe));
}

TEST(Autostart, AMovedProgramReadsOff) {
  Sandbox sb;
  sb.env().unset("TARNWICK_AUTOSTART_VALUE");
  ASSERT_TRUE(write_autostart_entry(true, "/old/place/tarnwick"));
  EXPECT_FALSE(*autostart_query("/new/place/tarnwick"));
  // Paths compare exactly, letter case included.
  EXPECT_FALSE(*autostart_query("/OLD/place/tarnwick"));
}

TEST(Autostart, OffWithoutAnEntryOrFolderSucceeds) {
  Sandbox sb;
  sb.env().unset("TARNWICK_AUTOSTART_VALUE");
  ASSERT_FALSE(fs::exists(autostart_folder(sb)));
  // Removing an entry that is not there succeeds and creates no folder.
  EXPECT_TRUE(write_autostart_entry(false, "/x/tarnwick"));
  EXPECT_FALSE(fs::exists(autostart_folder(sb)));
}

TEST(Autostart, DefaultNameRemovesTheFormerProductsEntry) {
  Sandbox sb;
  sb.env().unset("TARNWICK_AUTOSTART_VALUE");
  // The former product's entry is removed by both on and off, but only under the default name.
  const fs::path former = autostart_folder(sb) / "Ombrel.desktop";
  write_text(former, "[Desktop Entry]\nExec=/old/ombrel start\n");
  ASSERT_TRUE(write_autostart_entry(true, "/x/tarnwick"));
  EXPECT_FALSE(fs::exists(former));
  write_text(former, "[Desktop Entry]\nExec=/old/ombrel start\n");
  ASSERT_TRUE(write_autostart_entry(false, "/x/tarnwick"));
  EXPECT_FALSE(fs::exists(former));
}

TEST(Autostart, CustomNameKeepsTheFormerProductsEntry) {
  Sandbox sb;
  sb.env().set("TARNWICK_AUTOSTART_VALUE", "tarnwick-dev");
  const fs::path former = autostart_folder(sb) / "Ombrel.desktop";
  write_text(former, "[Desktop Entry]\nExec=/old/ombrel start\n");
  ASSERT_TRUE(write_autostart_entry(true, "/x/tarnwick"));
  // A custom name writes its own file and leaves the default one absent.
  EXPECT_TRUE(fs::exists(autostart_folder(sb) / "tarnwick-dev.desktop"));
  EXPECT_FALSE(fs::exists(autostart_folder(sb) / "tarnwick.desktop"));
  EXPECT_TRUE(*autostart_query("/x/tarnwick"));
  ASSERT_TRUE(write_autostart_entry(false, "/x/tarnwick"));
  EXPECT_TRUE(fs::exists(former));
}

TEST(Autostart, PathWithQuotePercentAndBlankRoundTrips) {
  Sandbox sb;
  sb.env().unset("TARNWICK_AUTOSTART_VALUE");
  // The quote, percent, dollar, backtick and backslash must all survive Exec quoting. Read back,
  // the command is three words with the path whole.
  const fs::path exe = "/tmp/my \"odd\" 100% dir/$HOME`x`\\tarnwick";
  ASSERT_TRUE(write_autostart_entry(true, exe));
  EXPECT_TRUE(*autostart_query(exe));
  EXPECT_FALSE(*autostart_query("/tmp/my \"odd\" 100% dir/tarnwick"));
  auto entry = platform::read_autostart_entry_file(autostart_folder(sb) / "tarnwick.desktop");
  ASSERT_TRUE(entry && entry->has_value());
  EXPECT_EQ((*entry)->command, (std::vector<std::string>{exe.string(), "start", "--boot"}));
}

TEST(Autostart, HandWrittenEntryWithTheSameCommandIsOnUnlessHidden) {
  Sandbox sb;
  sb.env().unset("TARNWICK_AUTOSTART_VALUE");
  sb.env().unset("TARNWICK_HOME");
  const fs::path file = autostart_folder(sb) / "tarnwick.desktop";
  // A hand-written unquoted Exec counts as long as its parsed command matches. Without --boot, or
  // with Hidden=true, the entry reads as off.
  write_text(file, "[Desktop Entry]\nType=Application\nExec=/usr/bin/tarnwick start --boot\n");
  EXPECT_TRUE(*autostart_query("/usr/bin/tarnwick"));
  write_text(file, "[Desktop Entry]\nExec=/usr/bin/tarnwick start\n");
  EXPECT_FALSE(*autostart_query("/usr/bin/tarnwick"));
  write_text(file, "[Desktop Entry]\nExec=/usr/bin/tarnwick start --boot\nHidden=true\n");
  EXPECT_FALSE(*autostart_query("/usr/bin/tarnwick"));
}

// A login session does not read the shell files that set TARNWICK_HOME: the
// entry carries it, absolute as `start` gives it to the daemon, and the
// entry is on only while it names the data folder in use now.
TEST(Autostart, TarnwickHomeTravelsWithTheEntry) {
  Sandbox sb;
  sb.env().unset("TARNWICK_AUTOSTART_VALUE");
  const fs::path file = autostart_folder(sb) / "tarnwick.desktop";
  const fs::path cwd = fs::current_path();
  struct Case {
    std::string home;
    std::string exec;
    std::string shown;
  };
  // A space gets the assignment quoted. Percent is doubled and dollar escaped in Exec but not in
  // the shown form. A relative home is made absolute against the working folder with ".."
  // resolved.
  const std::vector<Case> cases = {
      {"/srv/notes vault",
       R"(Exec=env "TARNWICK_HOME=/srv/notes vault" "/x/tarnwick" start --boot)",
       R"(env TARNWICK_HOME="/srv/notes vault" "/x/tarnwick" start --boot)"},
      {"/v/100%$x", R"(Exec=env "TARNWICK_HOME=/v/100%%\\$x" "/x/tarnwick" start --boot)",
       R"(env TARNWICK_HOME=/v/100%$x "/x/tarnwick" start --boot)"},
      {"rel/../vault",
       "Exec=env TARNWICK_HOME=" + (cwd / "vault").string() + " \"/x/tarnwick\" start --boot",
       "env TARNWICK_HOME=" + (cwd / "vault").string() + " \"/x/tarnwick\" start --boot"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.home);
    sb.env().set("TARNWICK_HOME", c.home);
    ASSERT_TRUE(write_autostart_entry(true, "/x/tarnwick"));
    EXPECT_NE(read_text(file).find("\n" + c.exec + "\n"), std::string::npos) << read_text(file);
    EXPECT_EQ(autostart_command_line("/x/tarnwick"), c.shown);
    EXPECT_TRUE(*autostart_query("/x/tarnwick"));
    EXPECT_FALSE(*autostart_query("/y/tarnwick"));
    // Another data folder, or none, reads off until the entry is written again.
    sb.env().set("TARNWICK_HOME", "/elsewhere");
    // The query compares the stored home with the current TARNWICK_HOME.
    EXPECT_FALSE(*autostart_query("/x/tarnwick"));
    sb.env().unset("TARNWICK_HOME");
    EXPECT_FALSE(*autostart_query("/x/tarnwick"));
  }
  // Without the variable the entry is the plain command again.
  ASSERT_TRUE(write_autostart_entry(true, "/x/tarnwick"));
  EXPECT_NE(read_text(file).find("\nExec=\"/x/tarnwick\" start --boot\n"), std::string::npos);
  EXPECT_TRUE(*autostart_query("/x/tarnwick"));
  sb.env().set("TARNWICK_HOME", "/srv/notes");
  EXPECT_FALSE(*autostart_query("/x/tarnwick"));
}

TEST(Autostart, UnsafeNamesAreRefused) {
  Sandbox sb;
  // A NUL never reaches the name: the environment cannot hold one.
  for (const std::string name :
       {"", ".", "..", "a/b", "../escape", "line\nbreak", "tab\t", "del\x7f"}) {
    sb.env().set("TARNWICK_AUTOSTART_VALUE", name);
    auto on = write_autostart_entry(true, "/x/tarnwick");
    ASSERT_FALSE(on) << name;
    // rfind with position 0 tests that the message starts with the prefix.
    EXPECT_EQ(on.error().message().rfind("自启动项名称不能用作文件名:", 0), 0u) << name;
    EXPECT_FALSE(write_autostart_entry(false, "/x/tarnwick"));
    // The query fails too, rather than reading off.
    EXPECT_FALSE(autostart_query("/x/tarnwick"));
  }
  sb.env().set("TARNWICK_AUTOSTART_VALUE", "line\nbreak");
  // The line feed is shown as \x0a, and the message names the variable.
  EXPECT_EQ(write_autostart_entry(true, "/x/tarnwick").error().message(),
            "自启动项名称不能用作文件名:\"line\\x0abreak\"(TARNWICK_AUTOSTART_VALUE)");
  // Nothing was written outside the autostart folder.
  EXPECT_FALSE(fs::exists(sb.root() / "xdg-config" / "escape.desktop"));
  EXPECT_FALSE(fs::exists(autostart_folder(sb) / "a" / "b.desktop"));
}

TEST(Autostart, ErrorsNameTheAutostartEntry) {
  Sandbox sb;
  sb.env().unset("TARNWICK_AUTOSTART_VALUE");
  // The folder's place is taken by a file.
  write_text(autostart_folder(sb), "x");
  auto on = write_autostart_entry(true, "/x/tarnwick");
  ASSERT_FALSE(on);
  EXPECT_EQ(on.error().render(), "写入自启动项失败: Not a directory");
  fs::remove(autostart_folder(sb));
  // With a folder in the entry's place, removing fails, and reading fails with EISDIR.
  fs::create_directories(autostart_folder(sb) / "tarnwick.desktop" / "inside");
  auto off = write_autostart_entry(false, "/x/tarnwick");
  ASSERT_FALSE(off);
  EXPECT_EQ(off.error().message(), "删除自启动项失败");
  auto query = autostart_query("/x/tarnwick");
  ASSERT_FALSE(query);
  EXPECT_EQ(query.error().render(), "读取自启动项失败: Is a directory");
}

}  // namespace
}  // namespace tw
