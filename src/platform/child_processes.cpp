/*
 * Gathers this process's children by reading each thread's children list under /proc/self/task,
 * then takes each child's name from its /proc comm file.
 */
#include "platform/child_processes.h"

#include <dirent.h>

#include <fstream>
#include <sstream>

namespace tw::platform {

std::vector<ChildProcess> child_processes() {
  std::vector<ChildProcess> out;
  DIR* tasks = ::opendir("/proc/self/task");
  if (tasks == nullptr) return out;
  while (const dirent* task = ::readdir(tasks)) {
    if (task->d_name[0] == '.') continue;
    // Each thread's list holds only the children that thread started, so every thread is visited.
    std::ifstream list(std::string("/proc/self/task/") + task->d_name + "/children");
    pid_t pid;
    while (list >> pid) {
      std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
      std::string name;
      std::getline(comm, name);
      out.push_back(ChildProcess{pid, name});
    }
  }
  ::closedir(tasks);
  return out;
}

}  // namespace tw::platform
