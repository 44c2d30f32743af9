// Finding and ending this user's processes by the file name of the program
// they run, as seen in /proc.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace tw::platform {

// Ids of the processes of this user (the owner of /proc/PID is our real user
// id) whose /proc/PID/exe file name is exactly one of `names`; never this
// process.
std::vector<pid_t> find_user_processes(const std::vector<std::string>& names);

// Sends SIGKILL to every process find_user_processes names, each checked
// again through a pidfd so that a reused id is never signalled; returns how
// many were signalled. Every failure is skipped.
size_t kill_user_processes(const std::vector<std::string>& names);

}  // namespace tw::platform
