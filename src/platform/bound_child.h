// Starting a child that is killed when the thread that started it ends, and
// so when its process dies in any way (a crash, kill -9). posix_spawn cannot
// ask for a death signal; this start does what posix_spawn does inside
// (a clone that shares our memory until exec) and sets the signal in the
// child before exec.
#pragma once

#include <sys/types.h>

#include <cstdint>

#include "base/error.h"

namespace tw::platform {

// Where a child works in a folder held open under a name only it has.
inline constexpr const char* kPrivateFolderName = "/dev/shm";

// A folder this process holds open, in which a child is to work under a
// name of its own: the child gets a mount namespace of its own (and, unless
// we are root, a user namespace mapping our user and group to themselves)
// with the folder mounted at kPrivateFolderName, which nobody else can move
// or cover. Every name the child forms there, at whatever moment, leads into
// the folder held, never into one put where it stood.
struct PrivateFolder {
  int held = -1;               // the folder's descriptor
  const char* held_link = "";  // "/proc/self/fd/N" of it
  const char* cwd = "";        // kPrivateFolderName and the working folder below it
  bool own_users = false;      // a user namespace of its own (not root)
  uint32_t uid = 0;            // our effective user and group, mapped to themselves
  uint32_t gid = 0;
};

struct BoundStart {
  const char* program = nullptr;  // an absolute path: nothing is looked up
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  // Descriptors placed at 0, 1 and 2 in the child; -1 keeps ours.
  int in = -1;
  int out = -1;
  int err = -1;
  int cwd = -1;  // a descriptor of the working folder; -1 keeps ours
  // Set: the working folder is this one instead, under a name of its own.
  const PrivateFolder* private_folder = nullptr;
};

// Starts the child and returns its pid once it runs `program`. The child
// starts with default SIGPIPE handling and an empty signal mask. The error
// is the errno of the step that failed (namespaces, folder, exec) or of the
// clone.
//
// The signal follows the starting thread, not the process: a thread that
// starts such a child must not end while the child runs (waiting for it on
// that thread, as run_captured does, keeps that promise).
Result<pid_t> start_bound_child(const BoundStart& start);

}  // namespace tw::platform
