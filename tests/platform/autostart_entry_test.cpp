// The desktop entry file: escaping of the command, reading back, the file
// and folder rules; all in temporary folders.
#include "platform/autostart_entry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/test_support.h"

namespace tw::platform {
namespace {

namespace fs = std::filesystem;
using test::read_text;
using test::Sandbox;
using test::TempDir;
using test::write_text;

// The program path is put in double quotes even when it holds nothing reserved, while plain
// arguments such as start and --boot stay bare.
TEST(AutostartEntry, ProgramIsQuotedAndPlainArgumentsAreNot) {
  EXPECT_EQ(exec_value({"/opt/tw/tarnwick", "start", "--boot"}),
            "\"/opt/tw/tarnwick\" start --boot");
}

TEST(AutostartEntry, ReservedCharactersAreEscapedTwice) {
  // Quote level: \" \` \$ \\ and %%; string level: every backslash doubled.
  EXPECT_EQ(exec_value({"/a\"b`c$d\\e%f g"}), R"("/a\\"b\\`c\\$d\\\\e%%f g")");
  // An argument with a space is quoted, and an empty argument becomes "" so that it still counts
  // as an argument instead of vanishing.
  EXPECT_EQ(exec_value({"/x", "a b", ""}), R"("/x" "a b" "")");
  // A real newline inside an argument is written as the two characters backslash and n within the
  // quotes.
  EXPECT_EQ(exec_value({"/line\nbreak"}), R"("/line\nbreak")");
}

TEST(AutostartEntry, ExecValuesRoundTrip) {
  const std::vector<std::vector<std::string>> commands = {
      {"/usr/bin/tarnwick", "start", "--boot"},
      {"/tmp/my \"dir\"/100% tarnwick", "start", "--boot"},
      {"/a\\b/$HOME/`x`", "--x=1", "two words", ""},
      {"/tab\there/new\nline", "start"},
      {"/ü/中文/tarnwick"},
  };
  // Each command must come back unchanged from parse_exec_value(exec_value(...)); the cases cover
  // quotes, percent signs, dollar signs, backticks, backslashes, a tab, a newline, an empty
  // argument and non-ASCII paths, and the rendered value is printed on failure.
  for (const auto& command : commands) {
    auto parsed = parse_exec_value(exec_value(command));
    ASSERT_TRUE(parsed.has_value()) << exec_value(command);
    EXPECT_EQ(*parsed, command) << exec_value(command);
  }
}

TEST(AutostartEntry, HandWrittenExecValuesAreRead) {
  EXPECT_EQ(parse_exec_value("/usr/bin/tarnwick start --boot"),
            (std::vector<std::string>{"/usr/bin/tarnwick", "start", "--boot"}));
  // A single backslash before a quote, as people write it by hand.
  EXPECT_EQ(parse_exec_value(R"("/a \"q\"" start  --boot )"),
            (std::vector<std::string>{"/a \"q\"", "start", "--boot"}));
  // The string-level \s becomes a space before quoting is read, so it only separates words and the
  // single argument /x remains.
  EXPECT_EQ(parse_exec_value(R"(\s"/x")"), (std::vector<std::string>{"/x"}));
  // An unclosed quote makes the whole value unreadable: nullopt, not a partial command.
  EXPECT_EQ(parse_exec_value(R"("/unclosed start)"), std::nullopt);
  // An empty value is readable and gives an empty command, unlike the unreadable case above.
  EXPECT_EQ(parse_exec_value(""), std::vector<std::string>{});
}

TEST(AutostartEntry, RenderedEntryParsesBack) {
  // Fields in order: name, comment, command, hidden, environment; the non-ASCII comment checks
  // that UTF-8 text survives rendering and parsing.
  AutostartEntry entry{"tarnwick", "登录时启动", {"/p q/tarnwick", "start", "--boot"}, false, {}};
  const std::string text = render_autostart_entry(entry);
  // rfind starting at position 0 can only match at the very start, so this asserts the group
  // header is the first line.
  EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u);
  EXPECT_NE(text.find("\nType=Application\n"), std::string::npos);
  EXPECT_NE(text.find("\nExec=\"/p q/tarnwick\" start --boot\n"), std::string::npos);
  AutostartEntry back = parse_autostart_entry(text);
  EXPECT_EQ(back.name, entry.name);
  EXPECT_EQ(back.comment, entry.comment);
  EXPECT_EQ(back.command, entry.command);
  EXPECT_FALSE(back.hidden);
}

// Variables travel as `env NAME=VALUE` before the program, quoted only when
// the assignment needs it; the program stays quoted after them.
TEST(AutostartEntry, EnvironmentGoesBeforeTheProgramAndReadsBack) {
  // A plain assignment needs no quotes, and the program stays quoted after env.
  EXPECT_EQ(exec_value({"/x/tarnwick", "start", "--boot"}, {{"TARNWICK_HOME", "/home/u/vault"}}),
            R"(env TARNWICK_HOME=/home/u/vault "/x/tarnwick" start --boot)");
  // "A=a b" is quoted for its space; in B the % is doubled and the $ gets a quote-level backslash,
  // itself doubled at string level; an empty value stays as bare C=.
  EXPECT_EQ(exec_value({"/x"}, {{"A", "a b"}, {"B", "1%$"}, {"C", ""}}),
            R"(env "A=a b" "B=1%%\\$" C= "/x")");

  // Values holding a quote, a newline and a percent sign, and a value that is just "=", must
  // survive rendering then parsing.
  AutostartEntry entry{"tarnwick",
                       "",
                       {"/p q/tarnwick", "start", "--boot"},
                       false,
                       {{"TARNWICK_HOME", "/v \"x\"\n%"}, {"OTHER", "="}}};
  const AutostartEntry back = parse_autostart_entry(render_autostart_entry(entry));
  EXPECT_EQ(back.env, entry.env);
  EXPECT_EQ(back.command, entry.command);

  // Hand-written: only NAME=VALUE right after a leading "env" are variables.
  struct Case {
    std::vector<std::string> args;
    EntryEnvironment env;
    std::vector<std::string> command;
  };
  // Only a bare "env" as first argument starts assignments, and they stop at the first argument
  // that is not NAME=VALUE, so B=2 after /x is a program argument; an empty name or one starting
  // with a digit stops them too, /usr/bin/env is not recognised, and env alone leaves an empty
  // command.
  const std::vector<Case> cases = {
      {{"env", "A=1", "/x", "B=2"}, {{"A", "1"}}, {"/x", "B=2"}},
      {{"env", "/x", "start"}, {}, {"/x", "start"}},
      {{"/x", "A=1"}, {}, {"/x", "A=1"}},
      {{"env", "=1", "/x"}, {}, {"=1", "/x"}},
      {{"env", "1A=1", "/x"}, {}, {"1A=1", "/x"}},
      {{"/usr/bin/env", "A=1", "/x"}, {}, {"/usr/bin/env", "A=1", "/x"}},
      {{"env"}, {}, {}},
      {{}, {}, {}},
  };
  for (const Case& c : cases) {
    const auto [env, command] = split_environment(c.args);
    EXPECT_EQ(env, c.env);
    EXPECT_EQ(command, c.command);
  }
}

TEST(AutostartEntry, OnlyTheDesktopEntryGroupCounts) {
  // Keys outside [Desktop Entry], including a later [Desktop Action] group, are ignored; CRLF line
  // ends and spaces around = are accepted, giving name x and command /right a.
  AutostartEntry e = parse_autostart_entry(
      "# comment\n[Other]\nExec=/wrong\n[Desktop Entry]\r\nName = x\r\nExec = /right a\r\n"
      "[Desktop Action y]\nExec=/also-wrong\n");
  EXPECT_EQ(e.name, "x");
  EXPECT_EQ(e.command, (std::vector<std::string>{"/right", "a"}));
}

TEST(AutostartEntry, HiddenAndDisabledEntriesAreMarked) {
  EXPECT_TRUE(parse_autostart_entry("[Desktop Entry]\nExec=/x\nHidden=true\n").hidden);
  // X-GNOME-Autostart-enabled=false marks the entry hidden just as Hidden=true does.
  EXPECT_TRUE(
      parse_autostart_entry("[Desktop Entry]\nExec=/x\nX-GNOME-Autostart-enabled=false\n").hidden);
  EXPECT_FALSE(parse_autostart_entry("[Desktop Entry]\nExec=/x\nHidden=false\n").hidden);
  // An Exec with an unclosed quote leaves the command empty rather than failing the whole parse.
  EXPECT_TRUE(parse_autostart_entry("[Desktop Entry]\nExec=\"/x\n").command.empty());
}

TEST(AutostartEntry, FolderFollowsXdgConfigHomeElseHome) {
  Sandbox sb;
  // The sandbox sets XDG_CONFIG_HOME to its xdg-config folder, so that is used first.
  EXPECT_EQ(*autostart_dir(), sb.root() / "xdg-config" / "autostart");
  // An empty XDG_CONFIG_HOME falls back to HOME/.config, and so does a relative one below.
  sb.env().set("XDG_CONFIG_HOME", "");
  EXPECT_EQ(*autostart_dir(), sb.home() / ".config" / "autostart");
  sb.env().set("XDG_CONFIG_HOME", "relative/config");
  EXPECT_EQ(*autostart_dir(), sb.home() / ".config" / "autostart");
  sb.env().unset("XDG_CONFIG_HOME");
  // With neither variable set there is no folder, and the error names both variables.
  sb.env().unset("HOME");
  auto none = autostart_dir();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().render(), "无法定位自启动目录(XDG_CONFIG_HOME/HOME)");
}

TEST(AutostartEntry, WriteCreatesThePrivateFolderAndReplacesWhole) {
  TempDir dir;
  const fs::path file = dir / "cfg" / "autostart" / "t.desktop";
  AutostartEntry entry{"tarnwick", "", {"/x", "start", "--boot"}, false, {}};
  // Writing creates the missing cfg/autostart folders on the way.
  ASSERT_TRUE(write_autostart_entry_file(file, entry));
  struct stat st;
  ASSERT_EQ(::stat(file.parent_path().c_str(), &st), 0);
  // The folder holding the entry is created with owner-only mode 0700.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(read_text(file), render_autostart_entry(entry));

  entry.command = {"/y"};
  // The second write replaces the whole file; reading back gives success holding a present entry,
  // the outer level for errors and the inner optional for absence.
  ASSERT_TRUE(write_autostart_entry_file(file, entry));
  auto back = read_autostart_entry_file(file);
  ASSERT_TRUE(back);
  ASSERT_TRUE(back->has_value());
  EXPECT_EQ((*back)->command, std::vector<std::string>{"/y"});
  // No temporary file is left beside it.
  size_t files = 0;
  // Counting regular files shows the replacing write left no temporary file beside the entry.
  for (const auto& e : fs::directory_iterator(file.parent_path())) files += e.is_regular_file();
  EXPECT_EQ(files, 1u);
}

TEST(AutostartEntry, MissingFileOrFolderIsAbsent) {
  TempDir dir;
  // A missing folder reads as success with no entry, not as an error.
  auto missing = read_autostart_entry_file(dir / "no" / "x.desktop");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->has_value());
  // Deleting an entry that is not there succeeds.
  EXPECT_TRUE(delete_autostart_entry_file(dir / "no" / "x.desktop"));
  write_text(dir / "plain", "not a folder");
  // A path running under a plain file also counts as absent, for deleting and for reading, rather
  // than as an error.
  EXPECT_TRUE(delete_autostart_entry_file(dir / "plain" / "x.desktop"));
  auto under_file = read_autostart_entry_file(dir / "plain" / "x.desktop");
  ASSERT_TRUE(under_file);
  EXPECT_FALSE(under_file->has_value());
}

TEST(AutostartEntry, DeleteRemovesTheFileAndUnreadableEntriesAreErrors) {
  TempDir dir;
  write_text(dir / "a.desktop", "[Desktop Entry]\nExec=/x\n");
  ASSERT_TRUE(delete_autostart_entry_file(dir / "a.desktop"));
  EXPECT_FALSE(fs::exists(dir / "a.desktop"));
  // A folder in the entry's place makes both reading and deleting fail.
  fs::create_directories(dir / "b.desktop");
  EXPECT_FALSE(read_autostart_entry_file(dir / "b.desktop"));
  EXPECT_FALSE(delete_autostart_entry_file(dir / "b.desktop"));
}

}  // namespace
}  // namespace tw::platform
