#include "platform/process_status.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace tw::platform {

bool process_exists(pid_t pid) {
  if (pid <= 0) return false;
  // Signal 0 checks existence only; EPERM means it exists under another user.
  return ::kill(pid, 0) == 0 || errno == EPERM;
}

pid_t own_pid() {
  return ::getpid();
}

}  // namespace tw::platform
