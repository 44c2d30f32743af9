#include "cli/cli_main.h"

#include <csignal>
#include <cstdio>
#include <iostream>

#include "cli/arg_parser.h"
#include "cli/commands/commands.h"
#include "core/vault_paths.h"
#include "platform/environment.h"

namespace tw::cli {
namespace {

void write_all(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

}  // namespace

Status dispatch(const CliCommand& cmd, std::ostream& out) {
  return std::visit(
      [&](const auto& c) -> Status {
        CommandContext ctx{out};
        using Cmd = std::decay_t<decltype(c)>;
        if constexpr (Cmd::kOpensVault) {
          auto vault = open_vault();
          if (!vault) return std::move(vault).error();
          ctx.vault = &*vault;
          return run_command(c, ctx);
        } else {
          return run_command(c, ctx);
        }
      },
      cmd);
}

int cli_main(const std::vector<std::string>& args) {
  // A closed pipe ends a report quietly instead of killing the process.
  std::signal(SIGPIPE, SIG_IGN);

  // Every run first resolves the home folder; without one the process ends
  // here with exit code 101.
  if (!platform::env_var("TARNWICK_HOME")) (void)home_dir();

  ParseOutcome parsed = parse_command_line(args);
  if (!parsed.command) {
    write_all(stdout, parsed.out);
    write_all(stderr, parsed.err);
    return parsed.exit_code;
  }
  Status result = dispatch(*parsed.command, std::cout);
  std::cout.flush();
  if (!result) {
    write_all(stderr, "✘ " + result.error().render() + "\n");
    return 1;
  }
  return 0;
}

}  // namespace tw::cli
