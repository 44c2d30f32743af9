// What a writer tells while it waits long for the vault lock, so that a
// program with a user in front of it can say why nothing happens.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>

namespace tw {

// The lock waited for and the process that holds it.
struct LockWait {
  std::filesystem::path lock;
  pid_t holder = 0;
};

// Told at most once per wait; empty where nobody is told (the daemon, the
// desktop program).
using LockNotice = std::function<void(const LockWait&)>;

}  // namespace tw
