// The program's spine: start-up check, parse, one subcommand, and the final
// "✘ " line with its exit code.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "base/error.h"
#include "cli/cli_command.h"

namespace tw::cli {

// Runs the one arm of `cmd`, opening the vault first where the arm needs it.
Status dispatch(const CliCommand& cmd, std::ostream& out);

// The whole run for process arguments `args`; returns the exit code.
int cli_main(const std::vector<std::string>& args);

}  // namespace tw::cli
