// The declarative command tree of `tarnwick`: every subcommand, argument,
// value name, default, hidden entry and Chinese help text.
#pragma once

#include <CLI/CLI.hpp>
#include <memory>
#include <string>

#include "cli/cli_command.h"

namespace tw::cli {

inline constexpr const char* kProgramVersion = "2.0.1";

// The root command with its 23 subcommands (and a `help` entry on every
// command that has subcommands).
std::unique_ptr<CLI::App> cli_command(const std::string& program_name);

// Reads the parsed tree into a command. Only valid after a successful parse
// that selected a subcommand (and a nested one for ignore and autostart).
CliCommand to_cli_command(const CLI::App& root);

}  // namespace tw::cli
