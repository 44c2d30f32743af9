// list_files and list_versions through the dispatcher: the records the page
// lists, hidden versions, deleted documents, and calls side by side.
#include <gtest/gtest.h>

#include "core/vault/vault_paths.h"
#include "core/versions/version_tags.h"
#include "gui_test_support.h"
#include "support/private_mounts.h"

namespace tw::gui::test {
namespace {

// Hides versions through the core library rather than the page's commands, so the lists below see
// flags set outside the dispatcher; on failure the rendered error is shown.
void hide(const std::string& key, const std::string& selector) {
  auto vault = open_vault();
  ASSERT_TRUE(vault);
  auto n = set_version_hidden(*vault, key, selector, true);
  ASSERT_TRUE(n) << n.error().render();
}

json files(Gui& gui, bool include_hidden) {
  return gui.ok("list_files",
                include_hidden ? R"({"includeHidden":true})" : R"({"includeHidden":false})");
}

TEST(ListCommands, FilesCountVisibleOrAllVersionsNewestFirst) {
  TestVault v;
  for (int i = 1; i <= 5; ++i) v.record("five.md", "v" + std::to_string(i) + "\n");
  v.record("other.md", "o\n");
  hide(v.key("five.md"), "v1");
  // The newest version hidden: the newest time still counts.
  v.record("five.md", "v6\n");
  hide(v.key("five.md"), "head");

  // Files with equal times come in no defined order: found by key.
  auto row_of = [](const json& rows, const std::string& key) {
    for (const json& row : rows) {
      if (row["key"] == key) return row;
    }
    return json();
  };
  const json visible = files(v.gui(), false);
  ASSERT_EQ(visible.size(), 2u) << visible;
  // Rows come newest first by their last time.
  EXPECT_GE(visible[0]["lastEpoch"].get<int64_t>(), visible[1]["lastEpoch"].get<int64_t>());
  const json five = row_of(visible, v.key("five.md"));
  EXPECT_EQ(five["name"], "five.md");
  EXPECT_EQ(five["versions"], 4);
  EXPECT_EQ(five["deleted"], false);
  EXPECT_EQ(row_of(visible, v.key("other.md"))["versions"], 1);
  const json all_five = row_of(files(v.gui(), true), v.key("five.md"));
  EXPECT_EQ(all_five["versions"], 6);
  // Every version counts for lastEpoch; the newest row of list_versions holds that time.
  EXPECT_EQ(all_five["lastEpoch"], v.versions("five.md")[0]["epoch"]);
  // Hiding the head does not move the visible row's lastEpoch back.
  EXPECT_EQ(five["lastEpoch"], all_five["lastEpoch"]);
  // Every key in its order on the wire.
  const std::string text = v.gui().call("list_files", R"({"includeHidden":true})").text;
  EXPECT_NE(text.find(R"({"key":")" + v.key("five.md") + R"(","name":"five.md","lastEpoch":)"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(R"(,"versions":6,"deleted":false})"), std::string::npos) << text;
}

// The list is written directly: the text is exactly what the general JSON
// writer makes of the same rows, escapes and other scripts included.
TEST(ListCommands, TheFileListIsWrittenAsTheGeneralWriterWritesIt) {
  TestVault v;
  // Names with quotes, a tab, control characters and letters outside ASCII, each needing an escape
  // or passing unchanged.
  for (const std::string name : {"plain.md", "引号 \"q\" 笔记.md", "tab\tand 'single'.txt",
                                 "ctrl\x01\x1f end.md", "ünï cødé.md"}) {
    v.record(name, "x\n");
  }
  // The registry marks plain.md deleted, so the deleted field varies between rows.
  write_text(v.sandbox().data() / "registry.json",
             "[{\"path\":\"" + (v.docs() / "plain.md").string() +
                 "\",\"deleted\":true,\"missing\":3,\"last_seen\":null}]\n");
  for (const char* args : {R"({"includeHidden":false})", R"({"includeHidden":true})"}) {
    const Reply r = v.gui().call("list_files", args);
    ASSERT_TRUE(r.ok) << r.text;
    // ordered_json keeps keys in the order read and dump writes compactly, so equality means the
    // reply has no spacing or escaping of its own.
    EXPECT_EQ(r.text, ordered_json::parse(r.text).dump()) << r.text;
    ASSERT_EQ(r.value.size(), 5u) << r.text;
    for (const json& row : r.value) {
      EXPECT_EQ(row["deleted"], row["name"] == "plain.md") << row;
      EXPECT_EQ(row["versions"], 1) << row;
    }
  }
}

TEST(ListCommands, AFileWithEveryVersionHiddenIsListedOnlyWithHidden) {
  TestVault v;
  v.record("gone.md", "a\n");
  // Hiding the head of a one-version file hides every version it has.
  hide(v.key("gone.md"), "head");
  EXPECT_EQ(files(v.gui(), false), json::array());
  json all = files(v.gui(), true);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0]["versions"], 1);
}

TEST(ListCommands, OnlyAFullRegistryEntryMarksADocumentDeleted) {
  TestVault v;
  v.record("full.md", "f\n");
  v.record("bare.md", "b\n");
  // One entry is a full object marked deleted; the other is only a path string, which must not
  // mark its document deleted.
  write_text(v.sandbox().data() / "registry.json",
             "[{\"path\":\"" + (v.docs() / "full.md").string() +
                 "\",\"deleted\":true,\"missing\":3,\"last_seen\":null},\"" +
                 (v.docs() / "bare.md").string() + "\"]\n");
  json rows = files(v.gui(), false);
  ASSERT_EQ(rows.size(), 2u);
  for (const json& row : rows) {
    EXPECT_EQ(row["deleted"], row["name"] == "full.md") << row;
  }
}

TEST(ListCommands, ADamagedRegistryFailsTheFileListOnly) {
  TestVault v;
  v.record("a.md", "a\n");
  // A bare brace is JSON that cannot be parsed.
  write_text(v.sandbox().data() / "registry.json", "{");
  json e = v.gui().fails("list_files", R"({"includeHidden":false})");
  EXPECT_EQ(e["key"], nullptr);
  EXPECT_TRUE(e["msg"].get<std::string>().starts_with("registry.json 损坏: ")) << e;
  // The version list still answers, so only list_files depends on the registry.
  EXPECT_EQ(v.versions("a.md").size(), 1u);
}

TEST(ListCommands, VersionsAreNumberedFromTheOldestAndSplitTheirComment) {
  TestVault v;
  v.record("a.md", "one\n");
  // The comment has blanks around it, which the note drops.
  v.record("a.md", "one\ntwo\n", "  tidy up \n");
  v.record("a.md", "two\n");
  hide(v.key("a.md"), "v2");

  const json rows = v.versions("a.md");
  ASSERT_EQ(rows.size(), 3u);
  // The rows come newest first, with seq counting from the oldest: 3, 2, 1.
  EXPECT_EQ(rows[0]["seq"], 3);
  EXPECT_EQ(rows[1]["seq"], 2);
  EXPECT_EQ(rows[2]["seq"], 1);
  EXPECT_EQ(rows[1]["hidden"], true);
  EXPECT_EQ(rows[0]["hidden"], false);
  EXPECT_EQ(rows[1]["note"], "tidy up");
  EXPECT_EQ(rows[0]["note"], nullptr);
  for (const json& row : rows) {
    EXPECT_EQ(row["src"], "manual");
    EXPECT_EQ(row["name"], nullptr);
    EXPECT_EQ(row["uuid"].get<std::string>().size(), 64u);
  }
  // Line counts against the previous version.
  EXPECT_EQ(rows[1]["added"], 1);
  EXPECT_EQ(rows[1]["removed"], 0);
  EXPECT_EQ(rows[0]["added"], 0);
  EXPECT_EQ(rows[0]["removed"], 1);
  const std::string text =
      v.gui().call("list_versions", "{" + arg("key", v.key("a.md")) + "}").text;
  EXPECT_TRUE(text.starts_with(R"([{"uuid":")")) << text;
  EXPECT_NE(text.find(R"(,"src":"manual","note":null,"added":0,"removed":1,"name":null,)"
                      R"("hidden":false})"),
            std::string::npos)
      << text;
}

TEST(ListCommands, AnUnknownKeyHasNoVersionsAndNoVaultIsAnError) {
  TestVault v;
  EXPECT_EQ(v.versions("never.md"), json::array());
  Sandbox none;
  const json expected =
      err_payload("", "vault 不存在(" + none.data().string() + "),请先 tarnwick init");
  EXPECT_EQ(Gui().fails("list_versions", R"({"key":"a/b"})"), expected);
  EXPECT_EQ(Gui().fails("list_files", R"({"includeHidden":true})"), expected);
}

// Both lists read the cache the command line reads: on a data folder
// mounted read-only they answer as on a writable one, the cache current or
// behind the repository.
TEST(ListCommands, AReadOnlyDataFolderIsListedAsAWritableOneIs) {
  TestVault v;
  v.record("a.md", "one\n");
  v.record("a.md", "one\ntwo\n");
  v.record("b.md", "b\n");
  // Listing once fills the cache before the first copy is taken.
  files(v.gui(), true);
  const fs::path data = v.sandbox().data();
  const std::string versions_args = "{" + arg("key", v.key("a.md")) + "}";
  for (bool stale : {false, true}) {
    SCOPED_TRACE(stale);
    if (stale) {
      // These records are not listed before the copy, so on the stale pass both folders' caches
      // are behind.
      v.record("a.md", "one\ntwo\nthree\n");
      v.record("c.md", "c\n");
    }
    // What a writable folder answers, from a copy of this one.
    const fs::path twin = v.sandbox().root() / (stale ? "twin-stale" : "twin-current");
    fs::copy(data, twin, fs::copy_options::recursive);
    // The expected text comes from a writable copy; TARNWICK_HOME is then pointed back at the
    // original.
    v.sandbox().env().set("TARNWICK_HOME", twin.string());
    const std::string expected_files = Gui().call("list_files", R"({"includeHidden":true})").text;
    const std::string expected_versions = Gui().call("list_versions", versions_args).text;
    v.sandbox().env().set("TARNWICK_HOME", data.string());

    auto failure = tw::test::in_private_mounts([&]() -> std::string {
      // Inside private mounts the data folder becomes read-only, and any mismatched reply text is
      // collected; an empty string means both lists matched.
      if (!tw::test::mount_read_only(data)) return "read-only mount refused";
      Gui gui;
      const Reply listed = gui.call("list_files", R"({"includeHidden":true})");
      const Reply versions = gui.call("list_versions", versions_args);
      std::string wrong;
      if (!listed.ok || listed.text != expected_files) wrong += listed.text + "\n";
      if (!versions.ok || versions.text != expected_versions) wrong += versions.text + "\n";
      return wrong;
    });
    // No result means private mounts could not be made, so the test is skipped rather than failed.
    if (!failure) GTEST_SKIP() << "no private mounts here";
    EXPECT_EQ(*failure, "");
  }
}

TEST(ListCommands, CallsSideBySideAfterARepositoryChangeAllSucceed) {
  TestVault v;
  for (int i = 0; i < 6; ++i) v.record("f" + std::to_string(i) + ".md", "x\n");
  files(v.gui(), false);
  // The cache is behind the repository now; every call brings it up to date.
  v.record("f0.md", "y\n");
  v.record("new.md", "n\n");
  std::vector<std::future<Reply>> replies;
  for (int i = 0; i < 4; ++i) {
    replies.push_back(v.gui().start("list_files", R"({"includeHidden":false})"));
    replies.push_back(v.gui().start(
        "list_versions", "{" + arg("key", v.key("f" + std::to_string(i) + ".md")) + "}"));
  }
  for (size_t i = 0; i < replies.size(); ++i) {
    Reply r = replies[i].get();
    ASSERT_TRUE(r.ok) << r.text;
    // Even indices are list_files, seeing f0 to f5 plus new.md: 7 files.
    if (i % 2 == 0) {
      EXPECT_EQ(r.value.size(), 7u);
    } else {
      // Index 1 is f0, with two versions; indices 3, 5 and 7 are f1 to f3, with one each.
      EXPECT_EQ(r.value.size(), i == 1 ? 2u : 1u);
    }
  }
}

}  // namespace
}  // namespace tw::gui::test
