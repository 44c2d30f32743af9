// The files through which the daemon and everybody else coordinate, all in
// the data folder: daemon.pid (its id, rewritten at every heartbeat),
// daemon.stop (stop request) and daemon.log (the daemon's log). Whether a
// daemon runs is the data folder lock's answer alone (daemon_lock.h), never
// daemon.pid's.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "base/error.h"
#include "core/vault/vault_paths.h"

namespace tw {

fs::path daemon_pid_path(const fs::path& root);
fs::path daemon_stop_path(const fs::path& root);
fs::path daemon_log_path(const fs::path& root);

// The process id that daemon.pid's text holds: white space trimmed at both
// ends, then one optional "+" and decimal digits within 32 bits. The error
// names what is wrong, as a number parser does.
Result<uint32_t> parse_daemon_pid(std::string_view text);

// Writes this process's id into daemon.pid through a rename, so that a
// reader never sees it empty; a failure is ignored.
void write_pid_file(const fs::path& root);

// Appends "MM-DD HH:MM:SS  message\n" (local time) to daemon.log, opening and
// closing it for this one line; every failure is ignored.
void daemon_log(const fs::path& root, std::string_view message);

}  // namespace tw
