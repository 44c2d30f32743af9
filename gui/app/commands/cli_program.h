// Finding and running the command-line program, which starts and stops the
// daemon and which the autostart entry names. The desktop program never
// talks to the daemon itself.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "app/command/err_payload.h"

namespace tw::gui {

inline constexpr std::string_view kCliProgramName = "tarnwick";

// "未找到 tarnwick:应与 tarnwick-gui 同目录,或在 PATH 中", key err.cliNotFound.
ErrPayload cli_not_found();

// `tarnwick` beside the running program, else in the first folder of PATH
// holding one. Searched afresh on every call; never fails.
std::optional<std::filesystem::path> find_cli();

// Runs the found program with the single argument `arg` and waits for it to
// end: nothing on exit code 0 (its output dropped); else the ErrPayload
// without key holding its standard output and error, trimmed; err.cliNotFound
// or err.cliExec when it cannot be found or run.
std::optional<ErrPayload> run_cli(std::string_view arg);

}  // namespace tw::gui
