#include "cli/commands/commands.h"
#include "core/restore.h"
#include "core/version_picker.h"
#include "platform/terminal.h"

namespace tw::cli {

Status run_command(const RestoreCmd& cmd, CommandContext& ctx) {
  TerminalVersionPicker picker;
  RestoreConsole console{ctx.out, picker, platform::stdin_is_terminal()};
  return restore_file(*ctx.vault, cmd.path, cmd.at, cmd.out, console);
}

}  // namespace tw::cli
