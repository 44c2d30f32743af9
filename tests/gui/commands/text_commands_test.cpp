// version_text, disk_text and read_file_text: whole texts decoded with
// replacement, files named by the page read only when they are regular.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "gui_test_support.h"

namespace tw::gui::test {
namespace {

// A single 0xff byte, which is never valid UTF-8, between plain ASCII letters.
const std::string kBadBytes =
    "a\xff"
    "b\n";
// The same text as the commands return it, with the bad byte replaced by the three-byte UTF-8
// encoding of U+FFFD.
const std::string kReplaced =
    "a\xEF\xBF\xBD"
    "b\n";

// Versions come newest first, so rows[0] holds the bad bytes and rows[1] holds "first\n". Two
// uuids both make fossil cat fail, with no key in the error: 64 zeros, and a check-in that held
// only b.md.
TEST(TextCommands, VersionTextIsTheStoredContentOfThatVersion) {
  TestVault v;
  v.record("b.md", "b\n");
  v.record("a.md", "first\n");
  v.record("a.md", kBadBytes);
  const json rows = v.versions("a.md");
  const std::string newest = rows[0]["uuid"], oldest = rows[1]["uuid"];
  EXPECT_EQ(v.gui().ok("version_text", v.key_uuid("a.md", oldest)), json("first\n"));
  EXPECT_EQ(v.gui().ok("version_text", v.key_uuid("a.md", newest)), json(kReplaced));

  json e = v.gui().fails("version_text", v.key_uuid("a.md", std::string(64, '0')));
  EXPECT_EQ(e["key"], nullptr);
  EXPECT_TRUE(e["msg"].get<std::string>().starts_with("fossil cat 失败: ")) << e;
  // A version from before the file existed.
  e = v.gui().fails("version_text", v.key_uuid("a.md", v.versions("b.md")[0]["uuid"]));
  EXPECT_TRUE(e["msg"].get<std::string>().starts_with("fossil cat 失败: ")) << e;
}

// An empty regular file gives "" rather than null. Null is kept for paths with no regular file
// behind them.
TEST(TextCommands, DiskTextIsTheFileOnDiskOrNull) {
  TestVault v;
  v.record("a.md", kBadBytes);
  v.record("empty.md", "x");
  write_text(v.docs() / "empty.md", "");
  const std::string key_a = "{" + arg("key", v.key("a.md")) + "}";
  EXPECT_EQ(v.gui().ok("disk_text", key_a), json(kReplaced));
  EXPECT_EQ(v.gui().ok("disk_text", "{" + arg("key", v.key("empty.md")) + "}"), json(""));
  fs::remove(v.docs() / "a.md");
  EXPECT_EQ(v.gui().ok("disk_text", key_a), json(nullptr));
  // A folder on the way gone, a folder and a FIFO in the file's place: no
  // document there, at once.
  EXPECT_EQ(v.gui().ok("disk_text", "{" + arg("key", v.key("gone/a.md")) + "}"), json(nullptr));
  write_text(v.docs() / "file", "x");
  EXPECT_EQ(v.gui().ok("disk_text", "{" + arg("key", v.key("file/a.md")) + "}"), json(nullptr));
  fs::create_directories(v.docs() / "a.md");
  EXPECT_EQ(v.gui().ok("disk_text", key_a), json(nullptr));
  // A blocking read of a FIFO with no writer would wait for one, so this case also checks that the
  // command answers.
  ASSERT_EQ(::mkfifo((v.docs() / "fifo.md").c_str(), 0600), 0);
  EXPECT_EQ(v.gui().ok("disk_text", "{" + arg("key", v.key("fifo.md")) + "}"), json(nullptr));
}

// 16u << 20 is 16,777,216 bytes, which is still read in full. One byte more is an error naming the
// path, not a null that would look like a deleted document.
TEST(TextCommands, DiskTextOfADocumentOverTheLimitSaysSoInsteadOfGone) {
  TestVault v;
  v.record("big.md", "small\n");
  const std::string key_big = "{" + arg("key", v.key("big.md")) + "}";
  write_text(v.docs() / "big.md", std::string(16u << 20, 'x'));
  EXPECT_EQ(v.gui().ok("disk_text", key_big).get<std::string>().size(), 16u << 20);
  write_text(v.docs() / "big.md", std::string((16u << 20) + 1, 'x'));
  EXPECT_EQ(
      v.gui().fails("disk_text", key_big),
      err_payload("", "读取失败 " + (v.docs() / "big.md").string() + ": 文件超过 16MB 读取上限"));
}

// Every ASCII code from 1 to 127, plus CJK text and U+2028/U+2029, goes through read_file_text.
// The decoded value must match, and the raw reply text is checked for JSON's standard escapes.
TEST(TextCommands, EveryCharacterSurvivesTheReply) {
  Sandbox sb;
  Gui gui;
  std::string all;
  for (int c = 1; c < 0x80; ++c) all += static_cast<char>(c);
  all += "中文 \u2028\u2029 end";
  write_text(sb.root() / "all.txt", all);
  Reply r = gui.call("read_file_text", "{" + arg("path", (sb.root() / "all.txt").string()) + "}");
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(r.value, json(all));
  // The text as the page receives it: JSON's own escapes, nothing else.
  EXPECT_TRUE(r.text.starts_with(R"("\u0001\u0002)")) << r.text.substr(0, 40);
  EXPECT_NE(r.text.find(R"(\b\t\n\u000b\f\r)"), std::string::npos);
  EXPECT_NE(r.text.find(R"( !\"#)"), std::string::npos);
  EXPECT_NE(r.text.find(R"([\\])"), std::string::npos);
}

// Both vault-backed commands give the same error naming the data folder, even with a uuid like "x"
// that could match nothing.
TEST(TextCommands, TheVaultTextsNeedAVault) {
  Sandbox sb;
  Gui gui;
  const json expected =
      err_payload("", "vault 不存在(" + sb.data().string() + "),请先 tarnwick init");
  EXPECT_EQ(gui.fails("disk_text", R"({"key":"a/b.md"})"), expected);
  EXPECT_EQ(gui.fails("version_text", R"({"key":"a/b.md","uuid":"x"})"), expected);
}

// read_file_text takes any path, with or without a vault, and applies the same regular-file and 16
// MiB rules. Each failure reads "读取失败 <path>: <reason>", using the system's text for a missing
// file.
TEST(TextCommands, ReadFileTextReadsAnyRegularFileWithoutAVault) {
  Sandbox sb;
  Gui gui;
  write_text(sb.root() / "x.txt", kBadBytes);
  EXPECT_EQ(gui.ok("read_file_text", "{" + arg("path", (sb.root() / "x.txt").string()) + "}"),
            json(kReplaced));

  const fs::path fifo = sb.root() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directories(sb.root() / "folder");
  write_text(sb.root() / "big.txt", std::string((16u << 20) + 1, 'x'));
  const std::pair<fs::path, std::string> cases[] = {
      {sb.root() / "missing.md", "No such file or directory"},
      {sb.root() / "folder", "不是普通文件"},
      {fifo, "不是普通文件"},
      {sb.root() / "big.txt", "文件超过 16MB 读取上限"},
  };
  for (const auto& [path, reason] : cases) {
    EXPECT_EQ(gui.fails("read_file_text", "{" + arg("path", path.string()) + "}"),
              err_payload("", "读取失败 " + path.string() + ": " + reason));
  }
  // A relative path is read from the current folder, and shown as given.
  const fs::path before = fs::current_path();
  // The current folder belongs to the whole process, so it is restored right after the two calls
  // and before any check runs.
  fs::current_path(sb.root());
  json relative = gui.ok("read_file_text", R"({"path":"x.txt"})");
  // "nope" does not exist, and the message keeps the path as typed rather than normalised.
  json missing = gui.fails("read_file_text", R"({"path":"nope/../y.txt"})");
  fs::current_path(before);
  EXPECT_EQ(relative, json(kReplaced));
  EXPECT_EQ(missing, err_payload("", "读取失败 nope/../y.txt: No such file or directory"));
}

}  // namespace
}  // namespace tw::gui::test
