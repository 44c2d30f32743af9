// A daemon of a release before daemon.lock: it holds no lock and shows itself
// only through daemon.pid, which it rewrites every 5 s. Still running after
// an upgrade, it is recognised by a fresh daemon.pid naming a live process of
// our own program run with the single argument "daemon"; any other process a
// pid file names is never taken for a daemon.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>

#include "core/vault/vault_paths.h"
#include "platform/process_status.h"

namespace tw {

struct PidFileDaemon {
  platform::ProcessIdentity who;
  // Since daemon.pid was last written.
  std::chrono::milliseconds silent{0};
};

// The daemon daemon.pid names when it was written less than 15 s ago (not in
// the future) and names a daemon process of `program`, the command-line
// program; nothing otherwise. Says nothing of locks: the caller has found
// daemon.lock free. Touches nothing.
std::optional<PidFileDaemon> find_pid_file_daemon(const fs::path& root, const fs::path& program);

// Process `pid` while it runs `program` (its file replaced since it started
// counts, as after an upgrade) with the single argument "daemon".
std::optional<platform::ProcessIdentity> daemon_process(pid_t pid, const fs::path& program);

}  // namespace tw
