// Questions about other processes, asked through the kernel.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tw::platform {

// True while a process with this id exists (it may belong to another user).
bool process_exists(pid_t pid);

// This process's id.
pid_t own_pid();

// Hands memory that this process freed back to the system, so that a
// long-running process keeps only what it holds after a large batch.
void release_unused_memory();

// A process told apart from any later one that reuses its id: the id and the
// moment it started (clock ticks since boot, from /proc/PID/stat).
struct ProcessIdentity {
  pid_t pid = 0;
  uint64_t start_ticks = 0;
  bool operator==(const ProcessIdentity&) const = default;
};

// This process's identity.
ProcessIdentity own_identity();

// The identity written as a decimal id and start time: nothing unless both
// are whole numbers and the id is one a process can have (above 0, within
// pid_t).
std::optional<ProcessIdentity> parse_identity(std::string_view pid, std::string_view start_ticks);

// The identity of process `pid` while it runs; nothing when it is gone or
// has ended and waits to be reaped (a zombie).
std::optional<ProcessIdentity> running_identity(pid_t pid);

// True while the process `who` names is running: the same id with the same
// start time, and not a zombie.
bool is_running(const ProcessIdentity& who);

// The program file process `pid` runs (/proc/PID/exe). A file deleted or
// replaced since the process started is shown by the kernel with
// " (deleted)" appended; that mark is removed and `replaced` set.
struct ProgramFile {
  std::filesystem::path path;
  bool replaced = false;
};
Result<ProgramFile> process_program(pid_t pid);

// The working folder of process `pid` (/proc/PID/cwd); readable only for
// our own processes.
Result<std::filesystem::path> process_working_folder(pid_t pid);

// True when process `pid` works in `folder` (a canonical path): its working
// folder is that path now. One moved since the process entered it shows its
// new place, a deleted one is marked so: neither is `folder` any more.
bool works_in(pid_t pid, const std::filesystem::path& folder);

}  // namespace tw::platform
