// Starting a child that is killed when the thread that started it ends, and
// so when its process dies in any way (a crash, kill -9). posix_spawn cannot
// ask for a death signal; this start does what posix_spawn does inside
// (a clone that shares our memory until exec) and sets the signal in the
// child before exec.
#pragma once

#include <sys/types.h>

#include "base/error.h"

namespace tw::platform {

struct BoundStart {
  const char* program = nullptr;  // an absolute path: nothing is looked up
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  // Descriptors placed at 0, 1 and 2 in the child; -1 keeps ours.
  int in = -1;
  int out = -1;
  int err = -1;
  int cwd = -1;  // a descriptor of the working folder; -1 keeps ours
};

// Starts the child and returns its pid once it runs `program`. The child
// starts with default SIGPIPE handling and an empty signal mask. The error
// is the errno of the step that failed (folder, exec) or of the clone.
//
// The signal follows the starting thread, not the process: a thread that
// starts such a child must not end while the child runs (waiting for it on
// that thread, as run_captured does, keeps that promise).
Result<pid_t> start_bound_child(const BoundStart& start);

}  // namespace tw::platform
