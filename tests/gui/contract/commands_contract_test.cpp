// The dispatcher against the command contract (gui/contract/commands.json),
// which the front-end's types and mock are made from: the same commands,
// each refusing a call without one of its required arguments, and replies of
// real calls on a real vault in the contract's shapes.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "app/dispatch/dispatcher.h"
#include "contract/contract_shape.h"
#include "gui_test_support.h"
#include "update/updater_world.h"

namespace tw::gui::test {
namespace {

// A value of `type` the command's argument reader accepts.
json sample_of(const json& type) {
  if (type == "string") return "x";
  if (type == "number") return 1;
  if (type == "boolean") return true;
  if (type.is_object() && type.contains("union")) return sample_of(type["union"][0]);
  return nullptr;
}

std::string refusal_text(const std::string& command, const std::string& key) {
  return "invalid args `" + key + "` for command `" + command + "`: command " + command +
         " missing required key " + key;
}

bool is_refusal(const Reply& reply) {
  return !reply.ok && reply.value.is_string() &&
         reply.value.get<std::string>().starts_with("invalid args");
}

// Calls that must succeed, each reply checked against the contract.
class ShapeChecker {
 public:
  explicit ShapeChecker(const CommandContract& contract) : contract_(contract) {}

  json call(Gui& gui, const std::string& command, const json& args = json::object()) {
    const Reply reply = gui.call(command, args.dump());
    EXPECT_TRUE(reply.ok) << command << " " << args << ": " << reply.text;
    if (auto m = contract_.mismatch(reply.value, contract_.reply_of(command))) {
      ADD_FAILURE() << command << ": " << *m;
    }
    called_.insert(command);
    return reply.value;
  }

  const std::set<std::string>& called() const { return called_; }

 private:
  const CommandContract& contract_;
  std::set<std::string> called_;
};

TEST(CommandContract, TheDispatcherAndTheContractNameTheSameCommands) {
  const CommandContract contract = CommandContract::load();
  std::vector<std::string> in_contract = contract.command_names();
  std::vector<std::string> in_table;
  for (std::string_view name : command_names()) in_table.emplace_back(name);
  std::sort(in_contract.begin(), in_contract.end());
  std::sort(in_table.begin(), in_table.end());
  EXPECT_EQ(in_table, in_contract);
  EXPECT_EQ(in_table.size(), 27u);
}

TEST(CommandContract, EachCommandRefusesACallWithoutARequiredArgument) {
  const CommandContract contract = CommandContract::load();
  TestVault v;
  int refusals = 0;
  for (const std::string& command : contract.command_names()) {
    const std::vector<ContractArg> args = contract.args_of(command);
    json all = json::object();
    for (const ContractArg& a : args) all[a.name] = sample_of(a.type);
    for (const ContractArg& a : args) {
      json without = all;
      without.erase(a.name);
      const Reply reply = v.gui().call(command, without.dump());
      if (a.optional) {
        EXPECT_FALSE(is_refusal(reply)) << command << " without " << a.name << ": " << reply.text;
        continue;
      }
      EXPECT_FALSE(reply.ok) << command << " without " << a.name;
      EXPECT_EQ(reply.value, json(refusal_text(command, a.name))) << reply.text;
      ++refusals;
    }
    // Arguments of the contract's types are read, whatever the work then says.
    if (command == "update_open_url") continue;  // a valid call would open a browser
    const Reply reply = v.gui().call(command, all.dump());
    EXPECT_FALSE(is_refusal(reply)) << command << " " << all << ": " << reply.text;
  }
  EXPECT_EQ(refusals, 22);
}

TEST(CommandContract, RepliesOfRealCallsHaveTheContractsShapes) {
  const CommandContract contract = CommandContract::load();
  ShapeChecker check(contract);
  TestVault v;
  Gui& gui = v.gui();
  put_cli_on_path(v.sandbox().env());

  check.call(gui, "vault_init");
  check.call(gui, "vault_status");
  check.call(gui, "app_version");
  check.call(gui, "record_interval_set", {{"sec", 240}});
  check.call(gui, "record_interval_get");
  check.call(gui, "autostart_set", {{"enabled", true}});
  check.call(gui, "autostart_status");
  check.call(gui, "set_win_title", {{"title", "t"}});

  v.record("a.md", "one\n", "first");
  v.record("a.md", "one\ntwo\n");
  const std::string key = v.key("a.md");
  const json rows = check.call(gui, "list_versions", {{"key", key}});
  ASSERT_EQ(rows.size(), 2u);
  const std::string uuid = rows[1]["uuid"];
  const json version = {{"key", key}, {"uuid", uuid}};
  check.call(gui, "set_name", {{"key", key}, {"uuid", uuid}, {"name", "初稿"}});
  check.call(gui, "hide_version", version);
  check.call(gui, "list_files", {{"includeHidden", true}});
  check.call(gui, "unhide_version", version);
  check.call(gui, "version_text", version);
  check.call(gui, "disk_text", {{"key", key}});
  check.call(gui, "read_file_text", {{"path", (v.docs() / "a.md").string()}});
  check.call(gui, "restore_version", version);
  // Both branches of the rows' optional texts: a name and a note, and none.
  const json after = check.call(gui, "list_versions", {{"key", key}});
  EXPECT_TRUE(after.back()["name"].is_string() && after.back()["note"].is_string()) << after;
  EXPECT_TRUE(after.front()["name"].is_null()) << after;
  check.call(gui, "list_files", {{"includeHidden", false}});

  check.call(gui, "watch_add", {{"path", v.docs().string()}});
  check.call(gui, "watch_list");
  check.call(gui, "watch_remove", {{"path", v.docs().string()}});

  LaunchState launch;
  launch.file = (v.docs() / "a.md").string();
  launch.app = "vantrel";
  launch.theme = "dark";
  launch.compare = CompareTarget{"file", "/l", "/r"};
  Gui launched(launch);
  check.call(launched, "launch_info");
  Gui bare;
  check.call(bare, "launch_info");

  // Run by their own suites: the daemon's start and stop, the upgrade (which
  // ends the program) and opening a link (a browser); the updater's world
  // needs a sandbox of its own.
  std::set<std::string> rest(check.called());
  for (const char* name : {"daemon_start", "daemon_stop", "update_run", "update_open_url",
                           "update_check", "tools_manifest"}) {
    rest.insert(name);
  }
  const std::vector<std::string> all = contract.command_names();
  EXPECT_EQ(rest, std::set<std::string>(all.begin(), all.end()));
}

TEST(CommandContract, TheUpdatersRepliesHaveTheContractsShapes) {
  const CommandContract contract = CommandContract::load();
  ShapeChecker check(contract);
  UpdaterWorld w;
  check.call(w.gui(), "update_check");
  check.call(w.gui(), "tools_manifest");
  w.serve_vantrel("9.1.0", std::string(64, 'a'));
  const json info = check.call(w.gui(), "update_check");
  EXPECT_EQ(info["status"], "available") << info;
}

}  // namespace
}  // namespace tw::gui::test
