#include "cli/arg_parser.h"

#include <sstream>

#include "cli/command_tree.h"

namespace tw::cli {
namespace {

constexpr int kUsageExit = 2;

// "tarnwick ignore" for the `ignore` command: the usage line's command.
std::string command_path(const CLI::App& cmd) {
  std::string path = cmd.get_name();
  for (const CLI::App* p = cmd.get_parent(); p != nullptr; p = p->get_parent()) {
    path = p->get_name() + " " + path;
  }
  return path;
}

// The help of `cmd` itself (App::help would show a selected subcommand's).
std::string help_text(const CLI::App& cmd) {
  return cmd.get_formatter()->make_help(&cmd, command_path(cmd), CLI::AppFormatMode::Normal);
}

// Worded like the parser's own errors.
ParseOutcome usage_error(const std::string& message) {
  ParseOutcome r;
  r.exit_code = kUsageExit;
  r.err = message + "\nRun with --help for more information.\n";
  return r;
}

ParseOutcome help_on_stderr(const CLI::App& cmd) {
  ParseOutcome r;
  r.exit_code = kUsageExit;
  r.err = help_text(cmd);
  return r;
}

// "-n=5" is "-n" with the value 5, as in "-n5".
std::vector<std::string> join_short_equals(const std::vector<std::string>& args) {
  std::vector<std::string> out;
  bool options_end = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--") options_end = true;
    if (i > 0 && !options_end && a.size() >= 3 && a[0] == '-' && a[1] != '-' && a[2] == '=') {
      out.push_back(a.substr(0, 2) + a.substr(3));
    } else {
      out.push_back(a);
    }
  }
  return out;
}

// The selected command chain below the root, outermost first.
std::vector<const CLI::App*> selected_chain(const CLI::App& root) {
  std::vector<const CLI::App*> chain;
  const CLI::App* cur = &root;
  while (true) {
    auto subs = cur->get_subcommands();
    if (subs.empty()) break;
    cur = subs.front();
    chain.push_back(cur);
  }
  return chain;
}

// Answers a `help` entry: the help of the named command below `parent`.
ParseOutcome answer_help_entry(const CLI::App& parent, const CLI::App& help_entry) {
  const CLI::App* target = &parent;
  for (const std::string& name : help_entry.remaining()) {
    const CLI::App* next = nullptr;
    for (const CLI::App* sub : target->get_subcommands([](const CLI::App*) { return true; })) {
      if (sub->get_name() == name) next = sub;
    }
    if (next == nullptr) {
      return usage_error("The subcommand '" + name + "' wasn't recognized");
    }
    target = next;
  }
  ParseOutcome r;
  r.exit_code = 0;
  r.out = help_text(*target);
  return r;
}

}  // namespace

ParseOutcome parse_command_line(const std::vector<std::string>& raw_args) {
  const std::string program =
      raw_args.empty() ? "tarnwick" : std::filesystem::path(raw_args.front()).filename().string();
  if (raw_args.size() <= 1) {
    CliCommand unused;
    return help_on_stderr(*cli_command(program.empty() ? "tarnwick" : program, unused));
  }
  std::vector<std::string> args = join_short_equals(raw_args);
  // A line that starts with a subcommand's name needs that subcommand only.
  const std::string_view only = subcommand_named(args[1]).value_or("");
  CliCommand parsed;
  std::unique_ptr<CLI::App> root =
      cli_command(program.empty() ? "tarnwick" : program, parsed, only);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  try {
    root->parse(static_cast<int>(argv.size()), argv.data());
  } catch (const CLI::ParseError& e) {
    std::ostringstream out, err;
    const int code = root->exit(e, out, err);
    ParseOutcome r;
    r.exit_code = code == 0 ? 0 : kUsageExit;
    r.out = out.str();
    r.err = err.str();
    return r;
  }

  const std::vector<const CLI::App*> chain = selected_chain(*root);
  const CLI::App* parent = root.get();
  for (const CLI::App* cmd : chain) {
    if (cmd->get_name() == "help") return answer_help_entry(*parent, *cmd);
    for (const CLI::Option* opt : cmd->get_options()) {
      if (opt->count() > 1 && opt->get_items_expected_max() <= 1) {
        return usage_error(opt->get_name() + ": may be given only once");
      }
    }
    parent = cmd;
  }
  // A command with subcommands needs one; without it, its help as an error.
  const CLI::App* last = chain.empty() ? root.get() : chain.back();
  if (!last->get_subcommands([](const CLI::App*) { return true; }).empty()) {
    return help_on_stderr(*last);
  }

  ParseOutcome r;
  r.command = std::move(parsed);
  return r;
}

}  // namespace tw::cli
