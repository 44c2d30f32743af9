// The record interval written into config.toml: exactly one value changes,
// every other byte of the file stays.
#include "app/commands/record_interval.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/lists/config_template.h"
#include "core/lists/settings.h"
#include "gui_test_support.h"

namespace tw::gui::test {
namespace {

// Each case pairs an input config text with the exact text expected after setting the interval to
// 300, and name labels the case in failure messages.
struct EditCase {
  const char* name;
  std::string before;
  std::string after;  // with 300
};

// Every place the record table can live is covered: a [record] section, an inline table, dotted
// keys, a table implied only by [record.sub], or no record at all. A value of any type or length
// is replaced whole. A missing key goes after the section's last key-value line, ahead of trailing
// blank lines and the next header. With no record at all, an inline-table line goes before the
// comment leading the first header, or at the end. CRLF line ends, a missing final newline and a
// leading byte-order mark are kept.
TEST(RecordInterval, EditsOnlyTheValueInEveryFormOfTheTable) {
  const EditCase cases[] = {
      {"value in a section", "a = 1\n[record]\n# why\nmin_interval_sec = 180 # tail\nx = 2\n",
       "a = 1\n[record]\n# why\nmin_interval_sec = 300 # tail\nx = 2\n"},
      {"a value of another type", "[record]\nmin_interval_sec = \"soon\"\n",
       "[record]\nmin_interval_sec = 300\n"},
      {"a multi-line value", "[record]\nmin_interval_sec = [\n  1,\n]\n[x]\n",
       "[record]\nmin_interval_sec = 300\n[x]\n"},
      {"key missing from a section", "[record]\nother = [\n 1,\n] # c\n\n[daemon]\nd = 1\n",
       "[record]\nother = [\n 1,\n] # c\nmin_interval_sec = 300\n\n[daemon]\nd = 1\n"},
      {"an empty section", "[record] # r\n[daemon]\n",
       "[record] # r\nmin_interval_sec = 300\n[daemon]\n"},
      {"a section at the end without a line end", "[record]\nx = 1",
       "[record]\nx = 1\nmin_interval_sec = 300"},
      {"a section with a deeper table", "[record]\nx = 1\n[record.sub]\ny = 2\n",
       "[record]\nx = 1\nmin_interval_sec = 300\n[record.sub]\ny = 2\n"},
      {"an inline table", "record = { \"名\" = \"值\", min_interval_sec = 5 }\n",
       "record = { \"名\" = \"值\", min_interval_sec = 300 }\n"},
      {"key missing from an inline table", "record = { \"名\" = 1 } # c\n",
       "record = { \"名\" = 1, min_interval_sec = 300 } # c\n"},
      {"an empty inline table", "record = {}\n[a]\n", "record = { min_interval_sec = 300 }\n[a]\n"},
      {"no record entry", "# top\nlang = \"zh\"\n\n# the daemon\n[daemon]\nd = 1\n",
       "# top\nlang = \"zh\"\n\nrecord = { min_interval_sec = 300 }\n# the daemon\n[daemon]\nd = "
       "1\n"},
      {"no record entry, no header", "a = 1\n", "a = 1\nrecord = { min_interval_sec = 300 }\n"},
      {"an empty file", "", "record = { min_interval_sec = 300 }\n"},
      {"dotted keys", "record.x = 1\n[a]\n", "record.x = 1\nrecord.min_interval_sec = 300\n[a]\n"},
      {"implied by a deeper header", "[record.sub]\ny = 2\n",
       "[record.sub]\ny = 2\n\n[record]\nmin_interval_sec = 300\n"},
      {"Windows line ends", "[record]\r\nx = 1\r\n",
       "[record]\r\nx = 1\r\nmin_interval_sec = 300\r\n"},
      {"a byte-order mark", "\xEF\xBB\xBF[record]\nmin_interval_sec = 1\n",
       "\xEF\xBB\xBF[record]\nmin_interval_sec = 300\n"},
  };
  // All cases run in one test, and ASSERT stops at the first case that cannot be edited, printing
  // its name and the rendered error.
  for (const EditCase& c : cases) {
    auto edited = set_record_interval_text(c.before, 300);
    ASSERT_TRUE(edited) << c.name << ": " << edited.error().render();
    EXPECT_EQ(*edited, c.after) << c.name;
  }
}

// The template is expected to hold the interval line once, with 180. The edit must differ from the
// template only in those three digits.
TEST(RecordInterval, TheTemplateChangesOnItsOneLine) {
  auto edited = set_record_interval_text(CONFIG_TEMPLATE, 300);
  ASSERT_TRUE(edited);
  std::string expected(CONFIG_TEMPLATE);
  // 22 is the length of "min_interval_sec = 180" (16 + 3 + 3), so exactly that text is swapped.
  expected.replace(expected.find("min_interval_sec = 180"), 22, "min_interval_sec = 300");
  EXPECT_EQ(*edited, expected);
}

// Each input here is refused with an error whose rendered text starts as given: a parse failure, a
// record that is a plain value, an array of tables, and an interval of 2^63, one past the largest
// signed 64-bit value.
TEST(RecordInterval, RefusesWhatItCannotEditExactly) {
  struct Bad {
    std::string text;
    uint64_t sec;
    std::string message_start;
  };
  const Bad cases[] = {
      {"[record\n", 1, "config.toml 解析失败: "},
      {"record = 5\n", 1, "config.toml 中的 record 不是表"},
      {"[[record]]\nx = 1\n", 1, "config.toml 中的 record 不是表"},
      {"[record]\n", 9223372036854775808u, "记录间隔超出范围:9223372036854775808"},
  };
  for (const Bad& c : cases) {
    auto edited = set_record_interval_text(c.text, c.sec);
    ASSERT_FALSE(edited) << c.text;
    EXPECT_TRUE(edited.error().render().starts_with(c.message_start))
        << c.text << ": " << edited.error().render();
  }
  // 2^63 - 1 is the largest accepted interval, and it is written out in full in decimal.
  auto largest = set_record_interval_text("[record]\n", 9223372036854775807u);
  ASSERT_TRUE(largest);
  EXPECT_EQ(*largest, "[record]\nmin_interval_sec = 9223372036854775807\n");
}

// With no data folder, get answers the template's 180. Set then writes the template with only that
// value changed, creates the folder with owner-only permissions, and makes no vault. Zero is
// accepted as an interval.
TEST(RecordInterval, WithoutAFileTheTemplateIsWrittenAndTheFolderMade) {
  Sandbox sb;
  Gui gui;
  EXPECT_EQ(gui.ok("record_interval_get"), json(180));
  EXPECT_EQ(gui.ok("record_interval_set", R"({"sec":300})"), json(nullptr));
  std::string expected(CONFIG_TEMPLATE);
  // "= 180" is 5 characters, and its first occurrence in the template is the interval line, as the
  // template test above requires.
  expected.replace(expected.find("= 180"), 5, "= 300");
  EXPECT_EQ(read_text(sb.data() / "config.toml"), expected);
  // Masking with perms::all drops everything but the permission bits, so the folder must be
  // exactly owner read, write and execute.
  EXPECT_EQ(fs::status(sb.data()).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_FALSE(fs::exists(sb.data() / "vault.fossil"));
  EXPECT_EQ(gui.ok("record_interval_get"), json(300));
  EXPECT_EQ(gui.ok("record_interval_set", R"({"sec":0})"), json(nullptr));
  EXPECT_EQ(gui.ok("record_interval_get"), json(0));
}

// A hand-written file with comments, inline arrays, single quotes and other sections keeps every
// byte except the interval digits.
TEST(RecordInterval, ACommentedFileChangesInExactlyOneLine) {
  Sandbox sb;
  fs::create_directories(sb.data());
  const std::string before =
      "# my settings\n[watch]\nignore = [\"x/\"]  # keep\n\n[custom]\nk = 'v'\n\n[record]\n"
      "# per file\nmin_interval_sec = 180\nextra = true\n";
  write_text(sb.data() / "config.toml", before);
  Gui gui;
  EXPECT_EQ(gui.ok("record_interval_set", R"({"sec":60})"), json(nullptr));
  std::string after = before;
  after.replace(after.find("= 180"), 5, "= 60");
  EXPECT_EQ(read_text(sb.data() / "config.toml"), after);
  EXPECT_EQ(gui.ok("record_interval_get"), json(60));
}

// The command refuses three unusable files: broken TOML, invalid UTF-8 and a directory at the
// config path. Each fails with its own message and leaves the path exactly as it was.
TEST(RecordInterval, AFileThatCannotBeUsedIsNeverReplaced) {
  Sandbox sb;
  fs::create_directories(sb.data());
  const fs::path config = sb.data() / "config.toml";
  Gui gui;

  write_text(config, "[record\nmin_interval_sec = 5\n");
  json e = gui.fails("record_interval_set", R"({"sec":60})");
  // The error carries no translation key (null), only a message.
  EXPECT_EQ(e["key"], nullptr);
  EXPECT_TRUE(e["msg"].get<std::string>().starts_with("config.toml 解析失败: ")) << e;
  EXPECT_EQ(read_text(config), "[record\nmin_interval_sec = 5\n");
  // An unparsable file makes get fall back to the default 180 rather than fail.
  EXPECT_EQ(gui.ok("record_interval_get"), json(180));

  // The 0xff byte sits inside a comment, so the encoding check covers the whole file, not only
  // parsed values.
  write_text(config, "[record]\nmin_interval_sec = 5 # \xff\n");
  e = gui.fails("record_interval_set", R"({"sec":60})");
  EXPECT_EQ(e["msg"], "config.toml 不是有效的 UTF-8 文本");
  EXPECT_EQ(read_text(config), "[record]\nmin_interval_sec = 5 # \xff\n");

  fs::remove(config);
  // A directory in place of config.toml makes the read itself fail, and it is not removed.
  fs::create_directories(config);
  e = gui.fails("record_interval_set", R"({"sec":60})");
  EXPECT_TRUE(e["msg"].get<std::string>().starts_with("读 config.toml 失败: ")) << e;
  EXPECT_TRUE(fs::is_directory(config));
}

// TARNWICK_HOME points below a regular file, so creating the data folder fails with ENOTDIR,
// reported with the system's own message text.
TEST(RecordInterval, ADataFolderThatCannotBeMadeIsReported) {
  Sandbox sb;
  write_text(sb.root() / "file", "x");
  sb.env().set("TARNWICK_HOME", (sb.root() / "file" / "data").string());
  Gui gui;
  json e = gui.fails("record_interval_set", R"({"sec":60})");
  EXPECT_EQ(e["key"], nullptr);
  EXPECT_EQ(e["msg"], "创建 tarnwick 主目录失败: Not a directory");
}

}  // namespace
}  // namespace tw::gui::test
