/*
 * Finds the daemons of the built program by walking /proc. exe_of reads the link to a process's
 * program file, and ended reads the process's state from its stat file. daemons_of keeps the
 * processes whose program and working folder match and whose command line has a daemon argument.
 */
#include "support/daemon_fixture.h"

#include <iterator>

namespace tw::test {

std::string exe_of(pid_t pid) {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
  return ec ? std::string() : exe.string();
}

bool ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!stat || !std::getline(stat, line)) return true;
  // A process name may itself contain ')', so the last one is used; in "12 (tarnwick) Z", the
  // state letter sits two places after it.
  const size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

std::vector<pid_t> daemons_of(const fs::path& data) {
  const std::string ours = fs::canonical(tarnwick_bin()).string();
  const fs::path folder = fs::canonical(data);
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    std::error_code ec;
    if (exe_of(pid) != ours || fs::read_symlink(entry.path() / "cwd", ec) != folder) continue;
    std::ifstream cmdline(entry.path() / "cmdline", std::ios::binary);
    std::string args((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    // The cmdline arguments are NUL-separated, so the 8-byte "\0daemon\0" matches only a whole
    // argument that is not the first.
    if (args.find(std::string("\0daemon\0", 8)) == std::string::npos || ended(pid)) continue;
    found.push_back(pid);
  }
  return found;
}

}  // namespace tw::test
