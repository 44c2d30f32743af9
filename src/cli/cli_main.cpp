#include "cli/cli_main.h"

#include <fmt/format.h>

#include <csignal>
#include <cstdio>
#include <iostream>

#include "cli/arg_parser.h"
#include "cli/commands/commands.h"
#include "cli/terminal_text.h"
#include "core/setup/migration.h"
#include "core/vault/vault_paths.h"

namespace tw::cli {
namespace {

void write_all(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

// The one notice of the migration check on standard error, or nothing.
std::string migration_notice(const MigrateOutcome& outcome) {
  switch (outcome.kind) {
    case MigrateOutcome::Kind::not_needed:
      return {};
    case MigrateOutcome::Kind::migrated:
      return "✔ 品牌迁移完成:~/.ombrel → ~/.tarnwick(历史完整保留)\n";
    case MigrateOutcome::Kind::anchor_repaired:
      return "✔ 已修复 fossil 锚点(相对形态)\n";
    case MigrateOutcome::Kind::failed:
      return fmt::format("⚠ 品牌迁移未完成:{};本轮沿用现有目录,下次启动自动重试\n",
                         terminal_lines(outcome.message));
  }
  return {};
}

}  // namespace

Status dispatch(const CliCommand& cmd, std::ostream& out) {
  return std::visit(
      [&](const auto& c) -> Status {
        CommandContext ctx{out};
        using Cmd = std::decay_t<decltype(c)>;
        if constexpr (Cmd::kOpensVault) {
          // These commands write the vault: from here on they reach the data
          // folder they opened, wherever it is moved, and no other.
          TW_TRY_ASSIGN(auto named, open_vault());
          TW_TRY_ASSIGN(auto vault, hold_vault(named));
          ctx.vault = &vault;
          Status result = run_command(c, ctx);
          if (!result) return vault.shown(std::move(result).error());
          return result;
        } else {
          return run_command(c, ctx);
        }
      },
      cmd);
}

int cli_main(const std::vector<std::string>& args) {
  // A closed pipe ends a report quietly instead of killing the process.
  std::signal(SIGPIPE, SIG_IGN);

  // Every run, help included, first checks for the former data folder and
  // shows at most one notice; without a home folder the process ends here
  // with exit code 101.
  write_all(stderr, migration_notice(migrate_data_dir()));

  ParseOutcome parsed = parse_command_line(args);
  if (!parsed.command) {
    write_all(stdout, parsed.out);
    // A refusal quotes the arguments, file names among them.
    write_all(stderr, terminal_lines(parsed.err));
    return parsed.exit_code;
  }
  Status result = dispatch(*parsed.command, std::cout);
  std::cout.flush();
  if (!result) {
    // Errors name files and quote Fossil: shown escaped like every report.
    write_all(stderr, "✘ " + terminal_lines(result.error().render()) + "\n");
    return 1;
  }
  return 0;
}

}  // namespace tw::cli
