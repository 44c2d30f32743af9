// vault_status, vault_init, launch_info and set_win_title through the
// dispatcher, with the real core and Fossil.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "core/daemon/daemon_lock.h"
#include "core/lists/config_template.h"
#include "gui_test_support.h"
#include "platform/process.h"
#include "support/daemon_heartbeat.h"
#include "support/eventually.h"

namespace tw::gui::test {
namespace {

// Ends the group of a daemon the test started, whatever the test did.
class Ending {
 public:
  explicit Ending(pid_t pid) : pid_(pid) {}
  Ending(const Ending&) = delete;
  Ending& operator=(const Ending&) = delete;
  ~Ending() {
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_;
};

json status_json(bool initialized, const std::string& home, json pid, bool running) {
  json j = json::object();
  j["initialized"] = initialized;
  j["homePath"] = home;
  j["daemonPid"] = pid;
  j["daemonRunning"] = running;
  return j;
}

TEST(VaultCommands, StatusBeforeAndAfterInit) {
  Sandbox sb;
  Gui gui;
  const std::string home = sb.data().string();
  EXPECT_EQ(gui.ok("vault_status"), status_json(false, home, nullptr, false));

  EXPECT_EQ(gui.ok("vault_init"), json(nullptr));
  EXPECT_TRUE(fs::exists(sb.data() / "vault.fossil"));
  EXPECT_EQ(gui.ok("vault_status"), status_json(true, home, nullptr, false));
  EXPECT_EQ(fs::status(sb.data()).permissions() & fs::perms::all, fs::perms::owner_all);

  // A second init changes nothing and is no error.
  write_text(sb.data() / "config.toml", "# mine\n");
  EXPECT_EQ(gui.ok("vault_init"), json(nullptr));
  EXPECT_EQ(read_text(sb.data() / "config.toml"), "# mine\n");
}

// The record interval can be chosen before a vault exists; creating the vault
// then keeps it, as it keeps any settings file it finds.
TEST(VaultCommands, InitKeepsTheSettingsChosenBeforeTheVault) {
  Sandbox sb;
  Gui gui;
  EXPECT_EQ(gui.ok("vault_init"), json(nullptr));
  EXPECT_EQ(read_text(sb.data() / "config.toml"), std::string(CONFIG_TEMPLATE));
  fs::remove_all(sb.data());

  EXPECT_EQ(gui.ok("record_interval_set", R"({"sec":300})"), json(nullptr));
  const std::string chosen = read_text(sb.data() / "config.toml");
  EXPECT_EQ(gui.ok("vault_init"), json(nullptr));
  EXPECT_TRUE(open_vault());
  EXPECT_EQ(read_text(sb.data() / "config.toml"), chosen);
  EXPECT_EQ(gui.ok("record_interval_get"), json(300));
  EXPECT_EQ(read_text(sb.data() / "watch.json"), "[]\n");
  fs::remove_all(sb.data());

  // Written by hand, comments, odd layout and a broken line included.
  const std::string mine = "# mine\n[record]\nmin_interval_sec = 0\n[watch\n";
  fs::create_directories(sb.data());
  write_text(sb.data() / "config.toml", mine);
  EXPECT_EQ(gui.ok("vault_init"), json(nullptr));
  EXPECT_TRUE(fs::exists(sb.data() / "vault.fossil"));
  EXPECT_EQ(read_text(sb.data() / "config.toml"), mine);
}

// A settings file that cannot be read is not replaced unseen: no vault is
// made over it.
TEST(VaultCommands, InitRefusesASettingsFileItCannotRead) {
  Sandbox sb;
  fs::create_directories(sb.data() / "config.toml");
  Gui gui;
  json e = gui.fails("vault_init");
  EXPECT_EQ(e["key"], nullptr);
  EXPECT_TRUE(e["msg"].get<std::string>().starts_with("读 config.toml 失败: ")) << e;
  EXPECT_FALSE(fs::exists(sb.data() / "vault.fossil"));
  EXPECT_TRUE(fs::is_directory(sb.data() / "config.toml"));
}

// The daemon holding the data folder's lock runs, whatever the age of
// daemon.pid.
TEST(VaultCommands, StatusShowsTheDaemonHoldingTheLock) {
  Sandbox sb;
  Gui gui;
  gui.ok("vault_init");
  const fs::path pid = sb.data() / "daemon.pid";
  write_text(pid, std::to_string(::getpid()) + "\n");
  // A fresh heartbeat without the lock is no daemon.
  EXPECT_EQ(gui.ok("vault_status"), status_json(true, sb.data().string(), nullptr, false));
  {
    // This process stands for the daemon, which works in its data folder.
    const WorkingFolder in_data(sb.data());
    auto claim = DaemonClaim::take(vault_paths(sb.data()));
    ASSERT_TRUE(claim && claim->has_value());
    (*claim)->beat(true);
    for (const auto age : {std::chrono::seconds(16), std::chrono::seconds(-3600)}) {
      fs::last_write_time(pid, fs::file_time_type::clock::now() - age);
      EXPECT_EQ(gui.ok("vault_status"), status_json(true, sb.data().string(), ::getpid(), true));
    }
    fs::remove(pid);
    EXPECT_EQ(gui.ok("vault_status"), status_json(true, sb.data().string(), ::getpid(), true));
  }
  EXPECT_EQ(gui.ok("vault_status"), status_json(true, sb.data().string(), nullptr, false));
}

// A real daemon stopped with SIGSTOP: once its heartbeat is 15 s silent (its
// last beat made 20 s old rather than waited for) it is shown as not
// running, although it still holds its lock; resumed, it beats and shows
// again.
TEST(VaultCommands, ADaemonWhoseHeartbeatIsFifteenSecondsOldIsNotRunning) {
  Sandbox sb;
  put_cli_on_path(sb.env());
  Gui gui;
  gui.ok("vault_init");
  const std::string home = sb.data().string();
  ASSERT_EQ(run_program(tarnwick_bin(), {"start"}).exit_code, 0);
  const pid_t pid = std::stoi(read_text(sb.data() / "daemon.pid"));
  const Ending ending(pid);
  EXPECT_EQ(gui.ok("vault_status"), status_json(true, home, pid, true));

  ASSERT_EQ(::kill(pid, SIGSTOP), 0);
  ASSERT_TRUE(eventually([&] { return process_state(pid) == 'T'; }));
  age_heartbeat(sb.data(), std::chrono::seconds(20));
  EXPECT_EQ(gui.ok("vault_status"), status_json(true, home, nullptr, false));
  age_heartbeat(sb.data(), std::chrono::seconds(-6));  // 14 s silent
  EXPECT_EQ(gui.ok("vault_status"), status_json(true, home, pid, true));
  age_heartbeat(sb.data(), std::chrono::seconds(1));  // 15 s
  EXPECT_EQ(gui.ok("vault_status"), status_json(true, home, nullptr, false));

  ASSERT_EQ(::kill(pid, SIGCONT), 0);
  EXPECT_TRUE(eventually([&] { return gui.ok("vault_status")["daemonRunning"] == true; }));

  // A clean-up that removed its record: named again at its next beat.
  fs::remove(daemon_lock_path(sb.data()));
  EXPECT_TRUE(
      eventually([&] { return gui.ok("vault_status") == status_json(true, home, pid, true); }));
}

// A fresh daemon.pid naming a live daemon that holds no lock of this data
// folder (another vault's) is no daemon here.
TEST(VaultCommands, APidFileNamingAnotherVaultsDaemonIsNoDaemonHere) {
  Sandbox sb;
  put_cli_on_path(sb.env());
  Gui gui;
  gui.ok("vault_init");
  const fs::path other = sb.root() / "other";
  const std::vector<std::pair<std::string, std::string>> there = {
      {"TARNWICK_HOME", other.string()}};
  ASSERT_EQ(run_program(tarnwick_bin(), {"init"}, there).exit_code, 0);
  ASSERT_EQ(run_program(tarnwick_bin(), {"start"}, there).exit_code, 0);
  const pid_t elsewhere = std::stoi(read_text(other / "daemon.pid"));
  const Ending ending(elsewhere);

  write_text(sb.data() / "daemon.pid", std::to_string(elsewhere));
  EXPECT_EQ(gui.ok("vault_status"), status_json(true, sb.data().string(), nullptr, false));
}

TEST(VaultCommands, StatusShowsARelativeDataFolderAsSet) {
  Sandbox sb;
  sb.env().set("TARNWICK_HOME", "rel/data");
  Gui gui;
  EXPECT_EQ(gui.ok("vault_status"), status_json(false, "rel/data", nullptr, false));
}

TEST(VaultCommands, InitFailureIsACoreErrorWithoutKey) {
  Sandbox sb;
  // A file where the data folder should be.
  write_text(sb.data(), "x");
  Gui gui;
  json e = gui.fails("vault_init");
  EXPECT_EQ(e["key"], nullptr);
  EXPECT_TRUE(e["msg"].get<std::string>().starts_with("创建目录失败:")) << e;
}

json launch_json(json file, json app, json theme, json compare) {
  json j = json::object();
  j["file"] = file;
  j["app"] = app;
  j["theme"] = theme;
  j["compare"] = compare;
  return j;
}

TEST(VaultCommands, LaunchInfoWithoutStateIsAllNull) {
  Sandbox sb;
  EXPECT_EQ(Gui().ok("launch_info"), launch_json(nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(Gui(LaunchState{}).ok("launch_info"), launch_json(nullptr, nullptr, nullptr, nullptr));
}

TEST(VaultCommands, LaunchInfoMapsTheFileToItsKeyOnceAVaultExists) {
  Sandbox sb;
  fs::create_directories(sb.root() / "notes");
  const fs::path doc = fs::canonical(sb.root() / "notes") / "a.md";
  LaunchState launch;
  launch.file = doc.string();
  launch.app = "vantrel";
  launch.theme = "dark";
  Gui gui(launch);
  // Without a vault there is no history to map to: no key, no error.
  EXPECT_EQ(gui.ok("launch_info"), launch_json(nullptr, "vantrel", "dark", nullptr));
  gui.ok("vault_init");
  EXPECT_EQ(gui.ok("launch_info"), launch_json(doc.string().substr(1), "vantrel", "dark", nullptr));
}

TEST(VaultCommands, LaunchInfoResolvesARelativeFileAgainstTheCurrentFolder) {
  Sandbox sb;
  fs::create_directories(sb.root() / "docs");
  const fs::path docs = fs::canonical(sb.root() / "docs");
  const fs::path before = fs::current_path();
  fs::current_path(docs);
  LaunchState launch;
  launch.file = "b.md";
  Gui gui(launch);
  gui.ok("vault_init");
  json info = gui.ok("launch_info");
  fs::current_path(before);
  EXPECT_EQ(info["file"], (docs / "b.md").string().substr(1));
}

TEST(VaultCommands, LaunchInfoReportsAFileWithoutKey) {
  Sandbox sb;
  LaunchState launch;
  launch.file = "/top.md";  // one name only: no key
  Gui gui(launch);
  gui.ok("vault_init");
  EXPECT_EQ(gui.fails("launch_info"),
            err_payload("err.locateHistory", "无法定位 /top.md 的历史: 无法映射路径:/top.md"));
}

TEST(VaultCommands, LaunchInfoReportsTheCompareProblemOrThePair) {
  Sandbox sb;
  LaunchState bad;
  bad.error = "不支持比较文件夹,请选择两个文件";
  bad.app = "x";
  EXPECT_EQ(Gui(bad).fails("launch_info"),
            err_payload("err.compareArgs", "不支持比较文件夹,请选择两个文件"));

  LaunchState pair;
  pair.compare = CompareTarget{"file", "a.md", std::string("b\xff.md")};
  json compare = json::object();
  compare["kind"] = "file";
  compare["left"] = "a.md";
  compare["right"] = "b\xEF\xBF\xBD.md";
  EXPECT_EQ(Gui(pair).ok("launch_info"), launch_json(nullptr, nullptr, nullptr, compare));
  // The members keep their order on the wire.
  EXPECT_EQ(Gui(pair).call("launch_info").text,
            R"({"file":null,"app":null,"theme":null,"compare":{"kind":"file","left":"a.md",)"
            R"("right":"b)"
            "\xEF\xBF\xBD"
            R"(.md"}})");
}

TEST(VaultCommands, SetWinTitleSetsTheCallingWindowsTitle) {
  Sandbox sb;
  Gui gui;
  EXPECT_EQ(gui.ok("set_win_title", "{" + arg("title", "历史版本 - vantrel") + "}"), json(nullptr));
  EXPECT_EQ(gui.window().title(), "历史版本 - vantrel");
  EXPECT_EQ(gui.ok("set_win_title", R"({"title":""})"), json(nullptr));
  EXPECT_EQ(gui.window().title(), "");
  gui.window().fail_titles("window gone");
  EXPECT_EQ(gui.fails("set_win_title", R"({"title":"x"})"), err_payload("", "window gone"));
}

}  // namespace
}  // namespace tw::gui::test
