// The declarative command tree of `tarnwick`: every subcommand, argument,
// value name, default, hidden entry and Chinese help text.
#pragma once

#include <CLI/CLI.hpp>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cli/cli_command.h"

namespace tw::cli {

inline constexpr const char* kProgramVersion = "2.0.1";

// The root command with its 23 subcommands (and a `help` entry on every
// command that has subcommands). A successful parse that selected a
// subcommand (and a nested one for ignore and autostart) leaves that command
// in `parsed`, which must outlive the tree. With `only` naming a subcommand,
// the root holds that one alone: it parses a command line that starts with
// that name just as the whole tree would, and costs a process start far less.
std::unique_ptr<CLI::App> cli_command(const std::string& program_name, CliCommand& parsed,
                                      std::string_view only = {});

// The subcommand of the root named exactly `word`, if there is one.
std::optional<std::string_view> subcommand_named(std::string_view word);

}  // namespace tw::cli
