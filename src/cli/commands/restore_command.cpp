#include <iostream>
#include <string>
#include <vector>

#include "cli/commands/commands.h"
#include "cli/terminal_text.h"
#include "core/versions/restore.h"
#include "core/versions/version_picker.h"
#include "platform/terminal.h"

namespace tw::cli {
namespace {

// The picker's lines hold notes and names: they reach the terminal escaped.
class EscapingPicker final : public VersionPicker {
 public:
  explicit EscapingPicker(VersionPicker& inner) : inner_(inner) {}

  Result<PickOutcome> pick(const std::string& prompt,
                           const std::vector<std::string>& lines) override {
    std::vector<std::string> shown;
    shown.reserve(lines.size());
    for (const std::string& line : lines) shown.push_back(terminal_text(line));
    return inner_.pick(terminal_text(prompt), shown);
  }

 private:
  VersionPicker& inner_;
};

}  // namespace

Status run_command(const RestoreCmd& cmd, CommandContext& ctx) {
  TerminalVersionPicker terminal;
  EscapingPicker picker(terminal);
  // One line on standard output; the notices go where the other notices do.
  return print_escaped(std::cerr, [&](std::ostream& err) {
    return print_escaped(ctx.out, [&](std::ostream& out) {
      RestoreConsole console{out, err, picker, platform::stdin_is_terminal()};
      return restore_file(*ctx.vault, cmd.path, cmd.at, cmd.out, console);
    });
  });
}

}  // namespace tw::cli
