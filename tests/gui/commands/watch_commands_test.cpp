// watch_list, watch_add and watch_remove through the dispatcher.
#include <gtest/gtest.h>

#include "core/lists/registry.h"
#include "core/vault/vault_paths.h"
#include "gui_test_support.h"

namespace tw::gui::test {
namespace {

// Builds the reply watch_add is expected to give, with an empty refused list. Comparing with json
// checks keys and values but not their order, which the test below checks on the raw text.
json report(bool added, uint64_t registered, uint64_t recorded, uint64_t unchanged,
            uint64_t errors) {
  json j = json::object();
  j["added"] = added;
  j["registered"] = registered;
  j["recorded"] = recorded;
  j["unchanged"] = unchanged;
  j["errors"] = errors;
  j["refused"] = json::array();
  return j;
}

// Wraps one quoted "path" pair in braces, so backslashes and quotes in the path are escaped by
// json_quote.
std::string path_arg(const fs::path& p) {
  return "{" + arg("path", p.string()) + "}";
}

class WatchCommands : public ::testing::Test {
 protected:
  // vault_init runs before anything else, because add and remove need a vault. The folder is
  // canonicalised because watch_list and the registry report that absolute form and tests compare
  // against it.
  void SetUp() override {
    gui_.ok("vault_init");
    fs::create_directories(sb_.root() / "notes");
    notes_ = fs::canonical(sb_.root() / "notes");
  }

  // Reads the registry straight from the vault, not through the dispatcher, to show which files
  // stay registered.
  std::vector<std::string> registry_paths() {
    auto vault = open_vault();
    EXPECT_TRUE(vault);
    auto entries = load_registry(*vault);
    EXPECT_TRUE(entries);
    std::vector<std::string> out;
    for (const RegEntry& e : *entries) out.push_back(e.path);
    return out;
  }

  // sb_ is declared before gui_, so it is constructed first and the Gui is made inside the
  // sandbox.
  Sandbox sb_;
  Gui gui_;
  fs::path notes_;
};

TEST_F(WatchCommands, ListIsEmptyWithoutAVaultOrFolders) {
  // First with a vault but no folders, then with a fresh Sandbox and Gui and no vault_init at all.
  EXPECT_EQ(gui_.ok("watch_list"), json::array());
  Sandbox other;
  EXPECT_EQ(Gui().ok("watch_list"), json::array());
}

// The png is not counted, so only a.md and sub/b.txt are registered and recorded: 2 and 2.
TEST_F(WatchCommands, AddRegistersAndRecordsTheTextFilesBelow) {
  write_text(notes_ / "a.md", "a\n");
  write_text(notes_ / "sub" / "b.txt", "b\n");
  write_text(notes_ / "image.png", "x");
  const Reply first = gui_.call("watch_add", path_arg(notes_));
  ASSERT_TRUE(first.ok) << first.text;
  EXPECT_EQ(first.value, report(true, 2, 2, 0, 0));
  // The counts and the names that can never be recorded, in this order; nothing else.
  const auto in_order = nlohmann::ordered_json::parse(first.text);
  // Reparsed as ordered_json so that the key order of the reply text is kept and can be compared.
  std::vector<std::string> keys;
  for (const auto& item : in_order.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"added", "registered", "recorded", "unchanged",
                                            "errors", "refused"}));
  EXPECT_EQ(gui_.ok("watch_list"), json::array({notes_.string()}));
  // Again: listed already, nothing new to register.
  EXPECT_EQ(gui_.ok("watch_add", path_arg(notes_)), report(false, 0, 0, 0, 0));
  // notes/../notes names the same folder, so added is false, and only the new c.md is registered
  // and recorded: 1 and 1.
  write_text(notes_ / "c.md", "c\n");
  EXPECT_EQ(gui_.ok("watch_add", path_arg(notes_ / ".." / "notes")), report(false, 1, 1, 0, 0));
}

TEST_F(WatchCommands, ANameThatCanNeverBeRecordedIsNoFailure) {
  // A name no repository key can hold: it never becomes recordable, so no
  // scan retries it and it is counted nowhere.
  write_text(notes_ / "a\\b.md", "x\n");
  write_text(notes_ / "ok.md", "ok\n");
  const Reply reply = gui_.call("watch_add", path_arg(notes_));
  ASSERT_TRUE(reply.ok) << reply.text;
  // Named with the reason, as nothing retries it.
  const std::string bad = (notes_ / "a\\b.md").string();
  // The raw text is compared, so key order and escaping count too. Only ok.md is counted (1 and
  // 1), and the backslash name appears only in refused.
  EXPECT_EQ(reply.text, R"({"added":true,"registered":1,"recorded":1,"unchanged":0,"errors":0,)"
                        R"("refused":[{"path":)" +
                            json(bad).dump() + R"(,"reason":)" +
                            json("无法映射路径:" + bad).dump() + "}]}");
}

TEST_F(WatchCommands, AnEmptyFolderAddsWithoutWritingTheRegistry) {
  // The registry bytes are read before and after, showing that an add with nothing to register
  // leaves the file untouched.
  const std::string before = read_text(sb_.data() / "registry.json");
  EXPECT_EQ(gui_.ok("watch_add", path_arg(notes_)), report(true, 0, 0, 0, 0));
  EXPECT_EQ(read_text(sb_.data() / "registry.json"), before);
}

TEST_F(WatchCommands, AddRefusesMissingNestedAndNonFolders) {
  const std::string missing = (sb_.root() / "nope").string();
  // A missing folder gives a core error with a null key; the message ends in the system's error
  // text.
  json e = gui_.fails("watch_add", path_arg(missing));
  EXPECT_EQ(e["key"], nullptr);
  EXPECT_EQ(e["msg"], "目录不存在:" + missing + ": No such file or directory");

  write_text(notes_ / "f.md", "x");
  EXPECT_EQ(gui_.fails("watch_add", path_arg(notes_ / "f.md")),
            err_payload("", "不是目录:" + (notes_ / "f.md").string()));

  // inner exists before notes is watched, and adding it afterwards is refused as nested without
  // changing the registry.
  fs::create_directories(notes_ / "inner");
  gui_.ok("watch_add", path_arg(notes_));
  const std::string before = read_text(sb_.data() / "registry.json");
  EXPECT_EQ(gui_.fails("watch_add", path_arg(notes_ / "inner")),
            err_payload("", "与已守望目录嵌套:" + notes_.string() + "(无须重复守望)"));
  EXPECT_EQ(read_text(sb_.data() / "registry.json"), before);
}

TEST_F(WatchCommands, AFileDroppedAndAddedAgainCountsAsUnchanged) {
  write_text(notes_ / "old.md", "kept\n");
  gui_.ok("watch_add", path_arg(notes_));
  // Removing gives true. old.md keeps its recorded version, so on the second add it is registered
  // again but counted as unchanged, while new.md is recorded: 2, 1, 1.
  EXPECT_EQ(gui_.ok("watch_remove", path_arg(notes_)), json(true));
  write_text(notes_ / "new.md", "new\n");
  EXPECT_EQ(gui_.ok("watch_add", path_arg(notes_)), report(true, 2, 1, 1, 0));
}

TEST_F(WatchCommands, RemoveForgetsTheRegisteredFilesBelowButKeepsTheirHistory) {
  fs::create_directories(sb_.root() / "other");
  const fs::path other = fs::canonical(sb_.root() / "other");
  write_text(notes_ / "a.md", "a\n");
  write_text(other / "o.md", "o\n");
  gui_.ok("watch_add", path_arg(notes_));
  gui_.ok("watch_add", path_arg(other));

  // A relative spelling of the folder: both lists get the same absolute form.
  const fs::path before = fs::current_path();
  // The working directory moves only around the one call, so "notes/" resolves against the sandbox
  // root and later steps see the original directory.
  fs::current_path(sb_.root());
  json removed = gui_.ok("watch_remove", R"({"path":"notes/"})");
  fs::current_path(before);
  EXPECT_EQ(removed, json(true));
  EXPECT_EQ(gui_.ok("watch_list"), json::array({other.string()}));
  EXPECT_EQ(registry_paths(), std::vector<std::string>{(other / "o.md").string()});
  // Both files still list, because removing a folder drops registry entries but not recorded
  // versions.
  EXPECT_EQ(gui_.ok("list_files", R"({"includeHidden":false})").size(), 2u);

  // Not listed: false, and the registry stays as it is.
  const std::string reg = read_text(sb_.data() / "registry.json");
  // A folder no longer listed gives false rather than an error.
  EXPECT_EQ(gui_.ok("watch_remove", path_arg(notes_)), json(false));
  EXPECT_EQ(read_text(sb_.data() / "registry.json"), reg);
}

TEST_F(WatchCommands, DamagedListsAreCoreErrors) {
  // A watch list cut to "[" fails all three commands alike, watch_list included, which simply
  // ignores the extra path key.
  write_text(sb_.data() / "watch.json", "[");
  for (const char* command : {"watch_list", "watch_add", "watch_remove"}) {
    json e = gui_.fails(command, path_arg(notes_));
    EXPECT_EQ(e["key"], nullptr) << command;
    EXPECT_TRUE(
        e["msg"].get<std::string>().starts_with("watch.json 损坏(可删除后重执行 watch 修复): "))
        << command << ": " << e;
  }
}

// No vault_init here. watch_list is left out because without a vault it answers an empty list.
TEST(WatchCommandsWithoutVault, AddAndRemoveNeedTheVault) {
  Sandbox sb;
  Gui gui;
  const json expected =
      err_payload("", "vault 不存在(" + sb.data().string() + "),请先 tarnwick init");
  EXPECT_EQ(gui.fails("watch_add", path_arg(sb.root())), expected);
  EXPECT_EQ(gui.fails("watch_remove", path_arg(sb.root())), expected);
}

}  // namespace
}  // namespace tw::gui::test
