// Finding the command-line program on PATH and running it: the outcome of
// its exit code and output as the page sees it.
#include "app/commands/cli_program.h"

#include <gtest/gtest.h>

#include "gui_test_support.h"
#include "platform/autostart_entry.h"

namespace tw::gui::test {
namespace {

TEST(CliProgram, FindsTheFirstProgramFileOnPathSkippingFolders) {
  TempDir dir;
  ScopedEnv env;
  fs::create_directories(dir / "a" / "tarnwick");  // a folder of that name
  fs::create_directories(dir / "b");
  fs::create_directories(dir / "c");
  write_script(dir / "b" / "tarnwick", "exit 0\n");
  write_script(dir / "c" / "tarnwick", "exit 0\n");
  env.set("PATH", (dir / "a").string() + ":" + (dir / "b").string() + ":" + (dir / "c").string());
  EXPECT_EQ(find_cli(), dir / "b" / "tarnwick");

  // A link is judged by its target.
  fs::create_directories(dir / "d");
  fs::create_symlink(dir / "c" / "tarnwick", dir / "d" / "tarnwick");
  env.set("PATH", (dir / "d").string());
  EXPECT_EQ(find_cli(), dir / "d" / "tarnwick");
}

TEST(CliProgram, AnEmptyPathElementIsTheCurrentFolder) {
  TempDir dir;
  ScopedEnv env;
  write_script(dir / "tarnwick", "exit 0\n");
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  env.set("PATH", "/nonexistent::");
  const auto found = find_cli();
  fs::current_path(before);
  EXPECT_EQ(found, fs::path("./tarnwick"));
}

TEST(CliProgram, NothingFoundStartsNothing) {
  TempDir dir;
  ScopedEnv env;
  env.unset("PATH");
  EXPECT_EQ(find_cli(), std::nullopt);
  const ErrPayload expected{"未找到 tarnwick:应与 tarnwick-gui 同目录,或在 PATH 中",
                            "err.cliNotFound"};
  EXPECT_EQ(run_cli("start"), expected);
  env.set("PATH", dir.path().string());
  EXPECT_EQ(run_cli("stop"), expected);
}

struct ExitCase {
  const char* body;
  std::optional<std::string> msg;  // nothing: success
};

TEST(CliProgram, TheExitCodeDecidesAndTheOutputBecomesTheMessage) {
  TempDir dir;
  ScopedEnv env;
  env.set("PATH", dir.path().string());
  const ExitCase cases[] = {
      {"echo \"ran $# $1\"\nexit 0\n", std::nullopt},
      {"printf '✘ vault 不存在(/x),请先 tarnwick init\\n' >&2\nexit 1\n",
       "✘ vault 不存在(/x),请先 tarnwick init"},
      {"exit 4\n", ""},
      // Standard output first, then standard error, trimmed of Unicode
      // white space (the ideographic space included).
      {"printf '\\343\\200\\200 notice\\n' >&2\nprintf 'out '\nexit 1\n", "out \u3000 notice"},
      {"printf 'a\\377b'\nexit 2\n", "a\uFFFDb"},
      {"kill -9 $$\n", ""},
  };
  for (const ExitCase& c : cases) {
    write_script(dir / "tarnwick", c.body);
    const auto outcome = run_cli("start");
    if (!c.msg) {
      EXPECT_EQ(outcome, std::nullopt) << c.body;
    } else {
      EXPECT_EQ(outcome, (ErrPayload{*c.msg, std::nullopt})) << c.body;
    }
  }
}

TEST(CliProgram, AProgramThatCannotRunIsAnExecFailure) {
  TempDir dir;
  ScopedEnv env;
  env.set("PATH", dir.path().string());
  write_script(dir / "tarnwick", "");
  write_text(dir / "tarnwick", "not a program");  // executable, but no program
  const auto outcome = run_cli("stop");
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->key, "err.cliExec");
  EXPECT_EQ(outcome->msg, "执行 " + (dir / "tarnwick").string() + " stop 失败: Exec format error");
}

// A file this user may not run, earlier on PATH, neither fails the daemon's
// start nor becomes the program the autostart entry names.
TEST(CliProgram, AFileWithoutTheRightToRunItIsPassedOver) {
  Sandbox sb;
  TempDir early, late;
  write_text(early / "tarnwick", "#!/bin/sh\nexit 1\n");  // not executable
  write_script(late / "tarnwick", "echo \"$1\" >>'" + (late / "ran").string() + "'\nexit 0\n");
  sb.env().set("PATH", early.path().string() + ":" + late.path().string());
  EXPECT_EQ(find_cli(), late / "tarnwick");
  Gui gui;
  EXPECT_EQ(gui.ok("daemon_start"), json(nullptr));
  EXPECT_EQ(read_text(late / "ran"), "start\n");
  gui.ok("autostart_set", R"({"enabled":true})");
  auto entry = platform::read_autostart_entry_file(sb.root() / "xdg-config" / "autostart" /
                                                   "tarnwick.desktop");
  ASSERT_TRUE(entry && *entry);
  EXPECT_EQ((*entry)->command,
            (std::vector<std::string>{(late / "tarnwick").string(), "start", "--boot"}));

  // Alone on PATH, it is no program at all.
  sb.env().set("PATH", early.path().string());
  EXPECT_EQ(gui.fails("daemon_start")["key"], "err.cliNotFound");
}

TEST(CliProgram, ADetachedGrandchildDoesNotHoldTheReplyBack) {
  TempDir dir;
  ScopedEnv env;
  env.set("PATH", dir.path().string());
  // Like `start`, the child leaves a process behind that outlives it, with
  // its standard streams moved off the pipes.
  write_script(dir / "tarnwick", "sleep 30 </dev/null >/dev/null 2>&1 &\necho started\nexit 0\n");
  const auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(run_cli("start"), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(20));
}

}  // namespace
}  // namespace tw::gui::test
