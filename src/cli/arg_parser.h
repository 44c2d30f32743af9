// The argument parser as the program relies on it, around the command tree:
// a bare call shows the help on standard error with exit code 2, `help`
// entries print help, every usage error ends with exit code 2, an option
// given twice is refused, and "-n=5" means 5.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/cli_command.h"

namespace tw::cli {

struct ParseOutcome {
  // Set when the run goes on to the dispatcher.
  std::optional<CliCommand> command;
  // Otherwise: what to print and the exit code (0 for help and version).
  int exit_code = 0;
  std::string out;
  std::string err;
};

// `args` are the process arguments, the program's own path first.
ParseOutcome parse_command_line(const std::vector<std::string>& args);

}  // namespace tw::cli
