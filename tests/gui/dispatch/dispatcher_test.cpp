// The dispatcher as the page meets it: names, the shell's refusal texts,
// one task per call, replies in the order the calls finish.
#include "app/dispatch/dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "gui_test_support.h"

namespace tw::gui::test {
namespace {

using namespace std::chrono_literals;

// invoke returns false for any name that is not an exact command name, whether it differs in case,
// has a trailing space, is empty, adds a suffix or is only a prefix. The reply callback is never
// called.
TEST(Dispatcher, AnswersOnlyTheExactNamesOfItsCommands) {
  Sandbox sb;
  Gui gui;
  for (const char* name : {"Vault_Status", "vault_status ", "", "update_checks", "vault"}) {
    bool replied = false;
    EXPECT_FALSE(gui.dispatcher().invoke(name, "{}", std::make_shared<FakeWindow>(),
                                         [&](CallReply) { replied = true; }))
        << name;
    EXPECT_FALSE(replied);
  }
  // This is the text Gui::start puts in a reply when invoke refuses the name.
  EXPECT_EQ(unknown_command_text("Vault_Status"), "Command Vault_Status not found");
}

// A command, its raw argument text and the exact refusal string the call must produce.
struct RefusalCase {
  const char* command;
  const char* args;
  const char* reply;
};

// Argument text that is not a JSON object, as in "[true]" or "not json", is refused as missing the
// first key. A wrong type names what was received, for example an integer `-1` where u64 is
// expected.
TEST(Dispatcher, RefusesMissingAndMistypedArgumentsBeforeTheCommandRuns) {
  Sandbox sb;
  Gui gui;
  const RefusalCase cases[] = {
      {"list_files", "{}",
       "invalid args `includeHidden` for command `list_files`: command list_files missing "
       "required key includeHidden"},
      {"list_files", "[true]",
       "invalid args `includeHidden` for command `list_files`: command list_files missing "
       "required key includeHidden"},
      {"list_files", "not json",
       "invalid args `includeHidden` for command `list_files`: command list_files missing "
       "required key includeHidden"},
      {"list_files", R"({"includeHidden":"yes"})",
       "invalid args `includeHidden` for command `list_files`: invalid type: string \"yes\", "
       "expected a boolean"},
      {"autostart_set", R"({"enabled":null})",
       "invalid args `enabled` for command `autostart_set`: invalid type: null, expected a "
       "boolean"},
      {"record_interval_set", R"({"sec":-1})",
       "invalid args `sec` for command `record_interval_set`: invalid value: integer `-1`, "
       "expected u64"},
      {"record_interval_set", R"({"sec":1.5})",
       "invalid args `sec` for command `record_interval_set`: invalid type: floating point "
       "`1.5`, expected u64"},
      {"record_interval_set", R"({"sec":"60"})",
       "invalid args `sec` for command `record_interval_set`: invalid type: string \"60\", "
       "expected u64"},
      {"record_interval_set", R"({"sec":true})",
       "invalid args `sec` for command `record_interval_set`: invalid type: boolean `true`, "
       "expected u64"},
      {"watch_add", R"({"path":["a"]})",
       "invalid args `path` for command `watch_add`: invalid type: sequence, expected a string"},
      {"watch_add", R"({"path":{"a":1}})",
       "invalid args `path` for command `watch_add`: invalid type: map, expected a string"},
      // Arguments are taken in the order of the table: key before uuid.
      {"version_text", R"({"uuid":"abc"})",
       "invalid args `key` for command `version_text`: command version_text missing required "
       "key key"},
      {"version_text", R"({"key":"a/b.md"})",
       "invalid args `uuid` for command `version_text`: command version_text missing required "
       "key uuid"},
      {"set_name", R"({"key":"a/b.md","uuid":"head","name":5})",
       "invalid args `name` for command `set_name`: invalid type: integer `5`, expected a "
       "string"},
      {"set_win_title", R"({"title":null})",
       "invalid args `title` for command `set_win_title`: invalid type: null, expected a "
       "string"},
  };
  for (const RefusalCase& c : cases) {
    Reply r = gui.call(c.command, c.args);
    EXPECT_FALSE(r.ok) << c.command << " " << c.args;
    EXPECT_EQ(r.value, json(c.reply)) << c.command << " " << c.args;
  }
  // Nothing ran: the refused setting wrote no file.
  EXPECT_FALSE(fs::exists(sb.data() / "config.toml"));
  // The refused set_win_title never reached the window, so no title was ever set.
  EXPECT_FALSE(gui.window().title());
}

TEST(Dispatcher, IgnoresExtraKeysAndTreatsAMissingOptionalNameAsNone) {
  Sandbox sb;
  Gui gui;
  // Extra keys are ignored, including an ill-typed includeHidden, because vault_status takes no
  // arguments.
  json status = gui.ok("vault_status", R"({"extra":1,"includeHidden":"x"})");
  EXPECT_EQ(status["initialized"], false);
  // set_name without a name reaches the command (which then needs a vault).
  const json expected =
      err_payload("", "vault 不存在(" + sb.data().string() + "),请先 tarnwick init");
  // A missing name and a null name both pass argument reading; the failure comes from the command
  // itself, which needs a vault.
  EXPECT_EQ(gui.fails("set_name", R"({"key":"a/b.md","uuid":"head"})"), expected);
  EXPECT_EQ(gui.fails("set_name", R"({"key":"a/b.md","uuid":"head","name":null})"), expected);
}

// A command-line program that waits until it is allowed to end.
void write_slow_cli(const fs::path& dir) {
  // The script polls for a "go" file every 0.02 s, then prints "done" and its first argument and
  // exits with 3. That output becomes the error message, as in "done start".
  write_script(dir / "tarnwick", "while [ ! -e '" + (dir / "go").string() +
                                     "' ]; do sleep 0.02; done\n"
                                     "echo \"done $1\"\nexit 3\n");
}

TEST(Dispatcher, RunsEveryCallAsItsOwnTaskAndAnswersInTheOrderCallsFinish) {
  Sandbox sb;
  TempDir bin;
  write_slow_cli(bin.path());
  // The script's folder comes first so it is found as tarnwick; the system folders stay on PATH
  // for sleep.
  sb.env().set("PATH", bin.path().string() + ":/usr/bin:/bin");
  Gui gui;

  // Both futures stay pending until the go file exists, proving that each call runs as its own
  // task.
  std::future<Reply> slow = gui.start("daemon_start");
  std::future<Reply> slow_too = gui.start("daemon_stop");
  // Later calls answer while the first ones still wait for their child.
  json status = gui.ok("vault_status");
  EXPECT_EQ(status["initialized"], false);
  EXPECT_EQ(gui.ok("app_version"), json("2.0.1"));
  // wait_for(0ms) reporting timeout shows both calls are still running after the later calls have
  // answered.
  EXPECT_EQ(slow.wait_for(0ms), std::future_status::timeout);
  EXPECT_EQ(slow_too.wait_for(0ms), std::future_status::timeout);

  write_text(bin / "go", "");
  EXPECT_EQ(slow.get().value, err_payload("", "done start"));
  EXPECT_EQ(slow_too.get().value, err_payload("", "done stop"));
}

TEST(Dispatcher, ManyCallsAtOnceAllAnswer) {
  Sandbox sb;
  Gui gui;
  std::vector<std::future<Reply>> replies;
  for (int i = 0; i < 100; ++i) replies.push_back(gui.start("record_interval_get"));
  // With no config written, every one of the 100 concurrent reads gives the default of 180.
  for (auto& r : replies) EXPECT_EQ(r.get().value, json(180));
}

// The go file appears about 100 ms after the Dispatcher leaves scope, so answered being true right
// after the scope shows the destructor waited for the running call.
TEST(Dispatcher, WaitsForCallsInFlightWhenItGoes) {
  Sandbox sb;
  TempDir bin;
  write_slow_cli(bin.path());
  sb.env().set("PATH", bin.path().string() + ":/usr/bin:/bin");
  std::atomic<bool> answered{false};
  std::thread release([&] {
    std::this_thread::sleep_for(100ms);
    write_text(bin / "go", "");
  });
  {
    Dispatcher d(std::nullopt);
    ASSERT_TRUE(d.invoke("daemon_start", "{}", std::make_shared<FakeWindow>(),
                         [&](CallReply) { answered = true; }));
  }
  EXPECT_TRUE(answered);
  release.join();
}

}  // namespace
}  // namespace tw::gui::test
