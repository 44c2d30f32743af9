/*
 * Tests the command-line parser by putting a program path in front of each argument list and
 * checking the ParseOutcome that comes back. A run either yields a command variant with its fields
 * filled, or no command with an exit code and text on out or err. A parameterised suite covers
 * refusals: usage errors, help and version. The named tests check defaults, number forms,
 * non-UTF-8 paths and nested actions. The last test builds the whole CLI11 tree and a
 * one-subcommand tree, and requires that every line parses to the same report in both.
 */
#include "cli/arg_parser.h"

#include <gtest/gtest.h>

#include <sstream>

#include "cli/command_tree.h"

namespace tw::cli {
namespace {

// Puts a program path in front as argv[0], so each test lists only the words a user types after
// the program name.
ParseOutcome parse(std::vector<std::string> args) {
  args.insert(args.begin(), "/usr/bin/tarnwick");
  return parse_command_line(args);
}

// Usage errors, help and version never reach the dispatcher.
struct Refusal {
  std::vector<std::string> args;
  int exit_code;
  bool on_stdout;  // help and version print to standard output
};

class RefusalTest : public testing::TestWithParam<Refusal> {};

TEST_P(RefusalTest, EndsWithExitCodeOnItsStream) {
  const Refusal& c = GetParam();
  ParseOutcome r = parse(c.args);
  // A refusal must leave command empty. The ASSERT stops the case there, so the stream checks
  // below only run on refusals.
  ASSERT_FALSE(r.command.has_value());
  EXPECT_EQ(r.exit_code, c.exit_code);
  // Exactly one stream carries text. Every on_stdout case below expects exit 0 and every stderr
  // case expects exit 2.
  if (c.on_stdout) {
    EXPECT_FALSE(r.out.empty());
    EXPECT_TRUE(r.err.empty());
  } else {
    EXPECT_TRUE(r.out.empty());
    EXPECT_FALSE(r.err.empty());
  }
}

// Values for -n are plain decimal, so these are refused: a minus sign, hex, a fraction, a lone
// plus, and 18446744073709551616, which is one past the largest 64-bit unsigned value. Also
// refused are repeated flags and options, -V after a subcommand, help for an unknown name, and a
// --note that is not valid UTF-8.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, RefusalTest,
    testing::Values(
        Refusal{{}, 2, false},  // bare call: help as an error
        Refusal{{"--help"}, 0, true}, Refusal{{"-h"}, 0, true}, Refusal{{"help"}, 0, true},
        Refusal{{"help", "log"}, 0, true}, Refusal{{"help", "ignore", "add"}, 0, true},
        Refusal{{"ignore", "help", "remove"}, 0, true}, Refusal{{"help", "daemon"}, 0, true},
        Refusal{{"help", "nope"}, 2, false}, Refusal{{"-V"}, 0, true},
        Refusal{{"--version"}, 0, true}, Refusal{{"log", "-V"}, 2, false},
        Refusal{{"log", "--help"}, 0, true}, Refusal{{"nope"}, 2, false},
        Refusal{{"log", "-n", "x"}, 2, false}, Refusal{{"log", "-n", "-1"}, 2, false},
        Refusal{{"log", "-n", "0x10"}, 2, false}, Refusal{{"log", "-n", "+"}, 2, false},
        Refusal{{"log", "-n", "18446744073709551616"}, 2, false},
        Refusal{{"log", "-n", "1.5"}, 2, false}, Refusal{{"log", "--all", "--all"}, 2, false},
        Refusal{{"log", "-n", "1", "-n", "2"}, 2, false},
        Refusal{{"record", "a.md", "--src", "x", "--src", "y"}, 2, false},
        Refusal{{"record"}, 2, false}, Refusal{{"record", "a.md", "--src"}, 2, false},
        Refusal{{"name", "a.md", "--set", "x"}, 2, false},  // --at is required
        Refusal{{"show", "a.md"}, 2, false}, Refusal{{"ui", "a", "b", "c"}, 2, false},
        Refusal{{"ignore"}, 2, false}, Refusal{{"autostart"}, 2, false},
        Refusal{{"ignore", "add"}, 2, false}, Refusal{{"log", "a", "b"}, 2, false},
        Refusal{{"record", "a.md", "--note", "\xff\xfe"}, 2, false},
        Refusal{{"start", "--boot", "--boot"}, 2, false}));

// A bare call and a bare group write the help of their own level to err; each check looks for a
// phrase from that level's help.
TEST(ArgParser, BareCallAndBareGroupsShowTheirOwnHelp) {
  EXPECT_NE(parse({}).err.find("Markdown 文档历史回溯工具"), std::string::npos);
  EXPECT_NE(parse({"ignore"}).err.find("查看忽略名单"), std::string::npos);
  EXPECT_NE(parse({"autostart"}).err.find("取消开机自启"), std::string::npos);
}

TEST(ArgParser, VersionNamesTheProgram) {
  EXPECT_EQ(parse({"-V"}).out, "tarnwick 2.0.1\n");
}

TEST(ArgParser, HelpListsVisibleEntriesOnlyWithDefaults) {
  const std::string root = parse({"--help"}).out;
  // daemon and migrate parse (see OptionalSelectorsAndHiddenEntries) but stay out of the root
  // help.
  EXPECT_EQ(root.find("daemon"), std::string::npos);
  EXPECT_EQ(root.find("migrate"), std::string::npos);
  // Subcommands in tree order.
  EXPECT_LT(root.find("init "), root.find("register "));
  EXPECT_LT(root.find("stop "), root.find("autostart "));
  const std::string start = parse({"start", "--help"}).out;
  // --boot is hidden the same way in start's help, while the defaults manual and 20 do show in
  // record's and log's help.
  EXPECT_EQ(start.find("--boot"), std::string::npos);
  EXPECT_NE(parse({"record", "--help"}).out.find("manual"), std::string::npos);
  EXPECT_NE(parse({"log", "--help"}).out.find("20"), std::string::npos);
}

TEST(ArgParser, LogDefaultsAndNumberForms) {
  // Prefixes log and returns the parsed LogCmd; when no command came out, the parser's err text is
  // added to the failure message.
  auto log = [](std::vector<std::string> args) {
    args.insert(args.begin(), "log");
    ParseOutcome r = parse(args);
    EXPECT_TRUE(r.command.has_value()) << r.err;
    return std::get<LogCmd>(*r.command);
  };
  LogCmd plain = log({});
  EXPECT_FALSE(plain.path.has_value());
  EXPECT_EQ(plain.n, 20u);
  EXPECT_FALSE(plain.all);
  // A leading plus is accepted, -n also has the spelling --n, and a value may follow after = or be
  // stuck to the short option.
  EXPECT_EQ(log({"-n", "+5"}).n, 5u);
  EXPECT_EQ(log({"--n", "0"}).n, 0u);
  EXPECT_EQ(log({"-n=5"}).n, 5u);
  EXPECT_EQ(log({"-n5"}).n, 5u);
  EXPECT_EQ(log({"--n=7"}).n, 7u);
  EXPECT_EQ(log({"-n", "007"}).n, 7u);  // decimal, never octal
  // 2^64 - 1 is the largest value accepted; one more is refused in the Refusal list.
  EXPECT_EQ(log({"-n", "18446744073709551615"}).n, 18446744073709551615u);
  // Options and the positional path may come in any order.
  LogCmd full = log({"--all", "a.md", "-n", "3"});
  EXPECT_EQ(full.path, Path("a.md"));
  EXPECT_TRUE(full.all);
  EXPECT_EQ(full.n, 3u);
}

TEST(ArgParser, RecordDefaultsAndOptionForms) {
  ParseOutcome r = parse({"record", "a.md"});
  ASSERT_TRUE(r.command);
  RecordCmd rec = std::get<RecordCmd>(*r.command);
  EXPECT_EQ(rec.path, Path("a.md"));
  EXPECT_EQ(rec.src, "manual");
  EXPECT_FALSE(rec.note);

  // Options come before the positional here, in both the --opt=value and --opt value forms.
  r = parse({"record", "--src=vantrel-edit", "--note", "第一稿", "b.md"});
  ASSERT_TRUE(r.command);
  rec = std::get<RecordCmd>(*r.command);
  EXPECT_EQ(rec.src, "vantrel-edit");
  EXPECT_EQ(rec.note, "第一稿");
  EXPECT_EQ(rec.path, Path("b.md"));
}

TEST(ArgParser, PathsNeedNotBeUtf8) {
  // The path keeps its raw 0xff byte, whereas non-UTF-8 --note text is refused.
  ParseOutcome r = parse({"record", "/tmp/\xff.md"});
  ASSERT_TRUE(r.command) << r.err;
  EXPECT_EQ(std::get<RecordCmd>(*r.command).path, Path("/tmp/\xff.md"));
}

TEST(ArgParser, ExclusionsAreLeftToTheDispatcher) {
  // --set with --clear, and ui with two paths plus both --app and --theme, still parse: the parser
  // enforces no exclusion between them.
  ParseOutcome r = parse({"name", "a.md", "--at", "v1", "--set", "x", "--clear"});
  ASSERT_TRUE(r.command) << r.err;
  NameCmd n = std::get<NameCmd>(*r.command);
  EXPECT_EQ(n.set, "x");
  EXPECT_TRUE(n.clear);

  r = parse({"ui", "a.md", "b.md", "--app", "vantrel", "--theme", "dark"});
  ASSERT_TRUE(r.command) << r.err;
  UiCmd ui = std::get<UiCmd>(*r.command);
  EXPECT_EQ(ui.a, Path("a.md"));
  EXPECT_EQ(ui.b, Path("b.md"));
  EXPECT_EQ(ui.app, "vantrel");
  EXPECT_EQ(ui.theme, "dark");
}

TEST(ArgParser, OptionalSelectorsAndHiddenEntries) {
  ParseOutcome r = parse({"diff", "a.md"});
  ASSERT_TRUE(r.command);
  DiffCmd d = std::get<DiffCmd>(*r.command);
  // With no selector given, at, from and to all stay empty.
  EXPECT_FALSE(d.at || d.from || d.to);
  r = parse({"restore", "a.md", "--out", "x.md"});
  ASSERT_TRUE(r.command);
  EXPECT_EQ(std::get<RestoreCmd>(*r.command).out, Path("x.md"));
  r = parse({"start", "--boot"});
  ASSERT_TRUE(r.command);
  EXPECT_TRUE(std::get<StartCmd>(*r.command).boot);
  // daemon and migrate are hidden from help, yet they parse to their own command types.
  EXPECT_TRUE(std::holds_alternative<DaemonCmd>(*parse({"daemon"}).command));
  EXPECT_TRUE(std::holds_alternative<MigrateCmd>(*parse({"migrate"}).command));
}

TEST(ArgParser, NestedActions) {
  auto ignore = [](std::vector<std::string> args) {
    args.insert(args.begin(), "ignore");
    return std::get<IgnoreCmd>(*parse(args).command).action;
  };
  EXPECT_EQ(std::get<IgnoreAdd>(ignore({"add", "node_modules"})).name, "node_modules");
  EXPECT_EQ(std::get<IgnoreRemove>(ignore({"remove", "x"})).name, "x");
  EXPECT_TRUE(std::holds_alternative<IgnoreList>(ignore({"list"})));
  EXPECT_EQ(std::get<AutostartCmd>(*parse({"autostart", "off"}).command).action,
            AutostartAction::off);
  // A name that is also a subcommand's name is still a name.
  EXPECT_EQ(std::get<IgnoreAdd>(ignore({"add", "list"})).name, "list");
}

// What a tree makes of one command line: the parser's own output, or the
// command chosen, each option's values and each chosen command's help.
std::string parse_report(CLI::App& root, const CliCommand& parsed, std::vector<std::string> args) {
  // CLI11's parse takes mutable char*; args is held by value, so the pointers into its strings
  // stay valid through the parse.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  std::ostringstream report;
  try {
    root.parse(static_cast<int>(argv.size()), argv.data());
  } catch (const CLI::ParseError& e) {
    std::ostringstream out, err;
    // root.exit maps the ParseError to an exit code and writes its help or message to the given
    // streams, so the refusals of both trees compare by code and text.
    report << "exit " << root.exit(e, out, err) << "\n" << out.str() << "\n" << err.str();
    return report.str();
  }
  // The index of the CliCommand alternative that the tree wrote into parsed.
  report << "command " << parsed.index() << "\n";
  std::string path = "tarnwick";
  // Follows the first chosen subcommand at each level until one has none chosen. For each it
  // reports its help under the full path, every option's count and values, and how many arguments
  // it left unused.
  for (const CLI::App* cmd = &root; !cmd->get_subcommands().empty();) {
    cmd = cmd->get_subcommands().front();
    path += " " + cmd->get_name();
    report << cmd->get_formatter()->make_help(cmd, path, CLI::AppFormatMode::Normal);
    for (const CLI::Option* opt : cmd->get_options()) {
      report << opt->get_name() << " x" << opt->count();
      for (const std::string& v : opt->results()) report << " [" << v << "]";
      report << "\n";
    }
    report << cmd->remaining().size() << " remaining\n";
  }
  return report.str();
}

// A line that starts with a subcommand is parsed by a tree of that subcommand
// alone; it must come out exactly as the whole tree has it, errors included.
TEST(ArgParser, OneSubcommandTreeParsesLikeTheWholeTree) {
  // The tails mix help and version flags, zero to three positionals, unknown options, words that
  // name other subcommands or actions, repeated options and --. Each tail is tried after every
  // subcommand, whether it fits or not.
  const std::vector<std::vector<std::string>> tails = {
      {},
      {"--help"},
      {"-h"},
      {"-V"},
      {"--version"},
      {"a.md"},
      {"a.md", "b.md"},
      {"a.md", "b.md", "c.md"},
      {"--nope"},
      {"-x"},
      {"log"},
      {"a.md", "log"},
      {"help"},
      {"help", "add"},
      {"add", "x"},
      {"remove", "x", "y"},
      {"list", "--help"},
      {"on"},
      {"off", "x"},
      {"a.md", "-n", "3", "--all"},
      {"a.md", "-n", "x"},
      {"a.md", "--src", "watch", "--note", "n"},
      {"a.md", "--src"},
      {"a.md", "--at", "v1", "--set", "x", "--clear"},
      {"a.md", "--at", "v1", "--at", "v2"},
      {"a.md", "--from", "v1", "--to", "v2"},
      {"a.md", "--out", "o.md"},
      {"--boot"},
      {"--boot", "--boot"},
      {"a", "b", "--app", "x", "--theme", "dark"},
      {"--", "-a.md"},
      {"a.md", "--", "--help"},
  };
  for (const std::string_view name :
       {"init",   "register", "watch",  "unwatch", "ignore",    "record",  "log",    "files",
        "name",   "hide",     "unhide", "show",    "diff",      "restore", "blame",  "ui",
        "status", "scan",     "start",  "stop",    "autostart", "daemon",  "migrate"}) {
    // subcommand_named yields the name for every subcommand listed, hidden ones included.
    ASSERT_EQ(subcommand_named(name), name);
    for (const std::vector<std::string>& tail : tails) {
      std::vector<std::string> args = {"tarnwick", std::string(name)};
      args.insert(args.end(), tail.begin(), tail.end());
      // Fresh results and fresh trees for every line, so nothing from the previous parse carries
      // over.
      CliCommand whole_parsed, one_parsed;
      const auto whole = cli_command("tarnwick", whole_parsed);
      // The third argument builds a tree that holds only the named subcommand.
      const auto one = cli_command("tarnwick", one_parsed, name);
      const std::string expected = parse_report(*whole, whole_parsed, args);
      EXPECT_EQ(parse_report(*one, one_parsed, args), expected) << testing::PrintToString(args);
    }
  }
  // help is not a subcommand name, and names match only as spelled: no option form and no other
  // letter case.
  EXPECT_FALSE(subcommand_named("help"));
  EXPECT_FALSE(subcommand_named("--help"));
  EXPECT_FALSE(subcommand_named("Record"));
}

}  // namespace
}  // namespace tw::cli
