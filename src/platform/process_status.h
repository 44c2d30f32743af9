// Questions about other processes, asked through the kernel.
#pragma once

#include <sys/types.h>

namespace tw::platform {

// True while a process with this id exists (it may belong to another user).
bool process_exists(pid_t pid);

// This process's id.
pid_t own_pid();

}  // namespace tw::platform
