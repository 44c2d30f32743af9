// set_name, hide_version, unhide_version and restore_version through the
// dispatcher: the version number answered, the tags written, the versions a
// restore adds.
#include <gtest/gtest.h>

#include "gui_test_support.h"

namespace tw::gui::test {
namespace {

// Builds set_name arguments for a.md. The name is a json so that null can be sent as well as
// strings.
std::string name_args(TestVault& v, const std::string& uuid, const json& name) {
  json j = json::object();
  j["key"] = v.key("a.md");
  j["uuid"] = uuid;
  j["name"] = name;
  return j.dump();
}

// Each test starts with a.md recorded three times, so versions are numbered 1 to 3. Rows come
// newest first: row(0) is "three" and row(2) is "one".
class VersionCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    v_.record("a.md", "one\n");
    v_.record("a.md", "two\n");
    v_.record("a.md", "three\n");
  }
  // Lists the versions again on every call, so the result reflects any command run since.
  std::string uuid(size_t newest_first) { return v_.versions("a.md")[newest_first]["uuid"]; }
  json row(size_t newest_first) { return v_.versions("a.md")[newest_first]; }

  TestVault v_;
};

TEST_F(VersionCommands, SetNameNamesOrClearsAndAnswersTheNumber) {
  const std::string middle = uuid(1);
  // Leading and trailing whitespace, including a newline and the ideographic space U+3000, is
  // trimmed before storing. The answer is the version number, 2 for the middle version.
  EXPECT_EQ(v_.gui().ok("set_name", name_args(v_, middle, " \n 初稿 \u3000")), json(2));
  EXPECT_EQ(row(1)["name"], "初稿");
  // Null, empty and whitespace-only names all clear a name. A name is set first each time, so the
  // clearing is actually observed.
  for (const json& clear : {json(nullptr), json(""), json("  \t")}) {
    v_.gui().ok("set_name", name_args(v_, middle, "named"));
    EXPECT_EQ(v_.gui().ok("set_name", name_args(v_, middle, clear)), json(2)) << clear;
    EXPECT_EQ(row(1)["name"], nullptr) << clear;
  }
  // Without the key at all, and with the selectors a person types.
  v_.gui().ok("set_name", name_args(v_, "head", "newest"));
  // key_uuid sends no name member at all, which also clears, and "head" selects the newest
  // version, number 3.
  EXPECT_EQ(v_.gui().ok("set_name", v_.key_uuid("a.md", "head")), json(3));
  EXPECT_EQ(row(0)["name"], nullptr);
  // "v1" selects the oldest by number, which is row(2) in newest-first order.
  EXPECT_EQ(v_.gui().ok("set_name", name_args(v_, "v1", "oldest")), json(1));
  EXPECT_EQ(row(2)["name"], "oldest");
}

// The limit counts characters, not bytes: 60 CJK characters (180 UTF-8 bytes) pass and 61 fail. A
// pipe or a newline gets the same message as an over-long name, while a leading "-" has its own.
// Refused names leave the earlier name in place.
TEST_F(VersionCommands, SetNameRefusesBadNamesAfterChoosingTheVersion) {
  const std::string u = uuid(0);
  std::string chinese60, chinese61;
  for (int i = 0; i < 60; ++i) chinese60 += "字";
  chinese61 = chinese60 + "字";
  EXPECT_EQ(v_.gui().ok("set_name", name_args(v_, u, chinese60)), json(3));
  const std::string too_long = "命名不能包含 | 或换行,且不超过 60 字";
  EXPECT_EQ(v_.gui().fails("set_name", name_args(v_, u, chinese61)), err_payload("", too_long));
  EXPECT_EQ(v_.gui().fails("set_name", name_args(v_, u, "a|b")), err_payload("", too_long));
  EXPECT_EQ(v_.gui().fails("set_name", name_args(v_, u, "a\nb")), err_payload("", too_long));
  EXPECT_EQ(v_.gui().fails("set_name", name_args(v_, u, "-x")),
            err_payload("", "命名不能以 - 开头"));
  EXPECT_EQ(row(0)["name"], chinese60);
  // The selector is judged first.
  EXPECT_EQ(v_.gui().fails("set_name", name_args(v_, "abcdef12", "a|b")),
            err_payload("", "没有 uuid 以 abcdef12 开头的版本"));
  EXPECT_EQ(v_.gui().fails("set_name", name_args(v_, "v9", "x")),
            err_payload("", "v9 超出范围(共 3 版)"));
  json none = json::object();
  none["key"] = v_.key("never.md");
  none["uuid"] = "head";
  // A key with no history fails at selecting "head", before any name is looked at.
  EXPECT_EQ(v_.gui().fails("set_name", none.dump()), err_payload("", "该文件没有任何历史版本"));
}

// Hiding marks the row but keeps its seq, so later versions keep their numbers.
TEST_F(VersionCommands, HideAndUnhideKeepTheNumbers) {
  EXPECT_EQ(v_.gui().ok("hide_version", v_.key_uuid("a.md", uuid(1))), json(2));
  json rows = v_.versions("a.md");
  EXPECT_EQ(rows[1]["hidden"], true);
  EXPECT_EQ(rows[1]["seq"], 2);
  // Hiding again runs the tag again; unhiding shows it once more.
  EXPECT_EQ(v_.gui().ok("hide_version", v_.key_uuid("a.md", "v2")), json(2));
  EXPECT_EQ(v_.gui().ok("unhide_version", v_.key_uuid("a.md", uuid(1))), json(2));
  EXPECT_EQ(row(1)["hidden"], false);
}

// Disk matches the newest version, so only the restore itself is recorded: three versions become
// four.
TEST_F(VersionCommands, RestoreOverAnUnchangedDocumentAddsOneVersion) {
  EXPECT_EQ(v_.gui().ok("restore_version", v_.key_uuid("a.md", uuid(2))), json(nullptr));
  EXPECT_EQ(read_text(v_.docs() / "a.md"), "one\n");
  json rows = v_.versions("a.md");
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0]["src"], "ombrel-restore");
  EXPECT_TRUE(rows[0]["note"].get<std::string>().starts_with("恢复到 ")) << rows[0];
}

// Unrecorded edits on disk are saved first as a safety version, then the restore goes on top:
// three versions become five. The safety row, just below the restore, holds the edited text.
TEST_F(VersionCommands, RestoreOverUnrecordedEditsKeepsThemAsASafetyVersion) {
  write_text(v_.docs() / "a.md", "edited, never recorded\n");
  EXPECT_EQ(v_.gui().ok("restore_version", v_.key_uuid("a.md", uuid(2))), json(nullptr));
  EXPECT_EQ(read_text(v_.docs() / "a.md"), "one\n");
  json rows = v_.versions("a.md");
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0]["src"], "ombrel-restore");
  EXPECT_EQ(rows[1]["src"], "ombrel-safety");
  EXPECT_EQ(rows[1]["note"], "restore 前快照:磁盘现状与库内最新版不同");
  EXPECT_EQ(v_.gui().ok("version_text", v_.key_uuid("a.md", rows[1]["uuid"])),
            json("edited, never recorded\n"));
}

// The whole sub folder is removed, and the restore recreates both the folder and the file.
TEST_F(VersionCommands, RestoreRecreatesADeletedDocumentAndItsFolder) {
  v_.record("sub/b.md", "b\n");
  const std::string b_uuid = v_.versions("sub/b.md")[0]["uuid"];
  fs::remove_all(v_.docs() / "sub");
  EXPECT_EQ(v_.gui().ok("restore_version", v_.key_uuid("sub/b.md", b_uuid)), json(nullptr));
  EXPECT_EQ(read_text(v_.docs() / "sub" / "b.md"), "b\n");
}

// A directory at the document's path makes the write fail with the system message. A key without
// history and an unknown uuid prefix each fail with their own message.
TEST_F(VersionCommands, RestoreFailures) {
  fs::remove(v_.docs() / "a.md");
  fs::create_directories(v_.docs() / "a.md");
  EXPECT_EQ(v_.gui().fails("restore_version", v_.key_uuid("a.md", uuid(2))),
            err_payload("", "写回失败:" + (v_.docs() / "a.md").string() + ": Is a directory"));
  EXPECT_EQ(v_.gui().fails("restore_version", v_.key_uuid("never.md", "head")),
            err_payload("", v_.key("never.md") + " 没有任何历史,无法恢复"));
  EXPECT_EQ(v_.gui().fails("restore_version", v_.key_uuid("a.md", "0123456789")),
            err_payload("", "没有 uuid 以 0123456789 开头的版本"));
}

// All four commands check for the vault before reading the key or the selector.
TEST(VersionCommandsWithoutVault, AllFourNeedTheVault) {
  Sandbox sb;
  Gui gui;
  const json expected =
      err_payload("", "vault 不存在(" + sb.data().string() + "),请先 tarnwick init");
  for (const char* command : {"set_name", "hide_version", "unhide_version", "restore_version"}) {
    EXPECT_EQ(gui.fails(command, R"({"key":"a/b.md","uuid":"head"})"), expected) << command;
  }
}

}  // namespace
}  // namespace tw::gui::test
