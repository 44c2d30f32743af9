// Child processes: the one spawn utility every caller uses. Children get an
// argument vector (never a shell string), standard input from /dev/null and,
// where captured, pipes drained side by side so that no child blocks.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"

namespace tw::platform {

// How long a child we wait for may live.
enum class ChildLife {
  independent,
  // Killed when the thread that started it ends, and so when this process
  // dies in any way: a child that writes shared state (Fossil under the
  // vault lock) never goes on after its parent is gone. The starting thread
  // waits for the child, so a live parent sees no difference.
  ends_with_parent,
};

struct ChildSpec {
  // A path, or a bare name looked up in PATH by the parent (so that the
  // child's working folder never changes what runs).
  std::string program;
  // Arguments after argv[0]; argv[0] is the resolved program path.
  std::vector<std::string> args;
  // Working folder of the child; empty keeps the parent's. Opened by this
  // process, the child enters it from that descriptor: a path through a
  // folder we hold open ("/proc/self/fd/N/...") is reached the same way.
  std::filesystem::path cwd;
  // Variables set for the child on top of the inherited environment.
  std::vector<std::pair<std::string, std::string>> env_set;
  // Variables removed from the child's environment.
  std::vector<std::string> env_unset;
  // Detached children are always independent.
  ChildLife life = ChildLife::independent;
};

struct ProcessOutput {
  // The exit status; 128 + N when the child died of signal N.
  unsigned exit_code = 0;
  std::string out;
  std::string err;
};

// Resolves `program` as the spawn functions do: a name without "/" is looked
// up in PATH (an empty element is the current folder); the result is absolute.
Result<std::string> resolve_program(const std::string& program);

// Runs the child with both output streams captured and waits for it.
// The error is the start failure (program missing, not executable, bad cwd).
Result<ProcessOutput> run_captured(const ChildSpec& spec);

// Runs the child sharing this process's standard streams and waits for it;
// returns its exit code.
Result<unsigned> run_inherited(const ChildSpec& spec);

enum class DetachedStreams { null, inherit };

// Starts the child in a session of its own, descriptors 3 and up closed, and
// does not wait for it. Returns its pid.
Result<pid_t> spawn_detached(const ChildSpec& spec, DetachedStreams streams);

// True when our child `pid` has ended; it is reaped then. False while it runs
// (or when it is not our child).
bool reap_if_ended(pid_t pid);

// Waits for our child `pid` on a thread of its own and returns at once, so
// that a detached child never lingers as a zombie when it ends.
void reap_in_background(pid_t pid);

}  // namespace tw::platform
