// This process's own child processes, as the kernel lists them.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace tw::platform {

struct ChildProcess {
  pid_t pid = 0;
  std::string name;  // the kernel's short name of its program (/proc/PID/comm)
};

// The children of every thread of this process, ended ones not yet reaped
// included; empty when the kernel does not say.
std::vector<ChildProcess> child_processes();

}  // namespace tw::platform
