// The files through which the daemon and everybody else coordinate:
// daemon.pid (identity and heartbeat), daemon.stop (stop request) and
// daemon.log (the daemon's log), all in the data folder.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/vault_paths.h"

namespace tw {

// The heartbeat older than this (or in the future) means no live daemon.
inline constexpr std::chrono::seconds kDaemonPidStale{15};

// The process id of the live daemon, or nothing when there is none.
using DaemonStatus = std::optional<uint32_t>;

fs::path daemon_pid_path(const fs::path& root);
fs::path daemon_stop_path(const fs::path& root);
fs::path daemon_log_path(const fs::path& root);

// The id in daemon.pid when the file was written less than 15 s ago and that
// process is a daemon of this vault (is_daemon_of); every problem reads as
// nothing. Touches nothing.
DaemonStatus daemon_alive_pid(const VaultPaths& paths);

// True when process `pid` runs (not a zombie), runs this program, and works in
// this vault's data folder, as its daemon does.
bool is_daemon_of(const VaultPaths& paths, uint32_t pid);

// Writes this process's id into daemon.pid through a rename, so that a
// reader never sees it empty; a failure is ignored.
void write_pid_file(const fs::path& root);

// Appends "MM-DD HH:MM:SS  message\n" (local time) to daemon.log, opening and
// closing it for this one line; every failure is ignored.
void daemon_log(const fs::path& root, std::string_view message);

}  // namespace tw
