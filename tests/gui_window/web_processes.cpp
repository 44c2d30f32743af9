#include "web_processes.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>

namespace tw::test {
namespace {

namespace fs = std::filesystem;

struct Stat {
  std::string state;  // "Z" for a process that has ended and is not reaped yet
  pid_t parent = 0;
};

// The fields of /proc/PID/stat after the name; none when it is gone.
std::optional<Stat> read_stat(const fs::path& proc_entry) {
  std::ifstream stat(proc_entry / "stat");
  std::string line;
  std::getline(stat, line);
  const size_t close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(line.substr(close + 1));
  Stat out;
  rest >> out.state >> out.parent;
  return out;
}

}  // namespace

std::vector<pid_t> process_family(pid_t root) {
  std::set<pid_t> family{root};
  // Parents are listed before their children only by chance: go round until
  // no new child turns up.
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const std::string name = entry.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      const auto stat = read_stat(entry.path());
      if (stat && family.count(stat->parent) && family.insert(std::stoi(name)).second) {
        grew = true;
      }
    }
  }
  return {family.begin(), family.end()};
}

std::vector<pid_t> web_processes(pid_t pid) {
  std::vector<pid_t> out;
  for (const pid_t p : process_family(pid)) {
    const fs::path entry = "/proc/" + std::to_string(p);
    std::ifstream comm(entry / "comm");
    std::string name;
    std::getline(comm, name);
    // The kernel keeps the first 15 bytes of "WebKitWebProcess".
    const auto stat = read_stat(entry);
    if (name == "WebKitWebProces" && stat && stat->state != "Z") out.push_back(p);
  }
  return out;
}

}  // namespace tw::test
