#include "platform/process_scan.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "base/decimal.h"
#include "platform/directory.h"
#include "platform/unique_fd.h"

namespace tw::platform {
namespace {

// A decimal process id, or 0 when `name` is not one.
pid_t parse_pid(std::string_view name) {
  if (name.size() > 9) return 0;
  return static_cast<pid_t>(parse_uint64(name).value_or(0));
}

// The file name of the program `pid` runs, or empty when it cannot be read.
std::string exe_file_name(pid_t pid) {
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  std::string buf(4096, '\0');
  const ssize_t n = ::readlink(link.c_str(), buf.data(), buf.size());
  if (n <= 0 || static_cast<size_t>(n) >= buf.size()) return {};
  buf.resize(static_cast<size_t>(n));
  const size_t slash = buf.rfind('/');
  return slash == std::string::npos ? buf : buf.substr(slash + 1);
}

// True when `pid` belongs to our real user and runs one of `names`.
bool matches(pid_t pid, const std::vector<std::string>& names) {
  struct stat st;
  const std::string dir = "/proc/" + std::to_string(pid);
  if (::stat(dir.c_str(), &st) != 0 || st.st_uid != ::getuid()) return false;
  const std::string name = exe_file_name(pid);
  return !name.empty() && std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

std::vector<pid_t> find_user_processes(const std::vector<std::string>& names) {
  std::vector<pid_t> found;
  auto entries = list_dir("/proc");
  if (!entries) return found;
  const pid_t self = ::getpid();
  for (const DirEntry& entry : *entries) {
    const pid_t pid = parse_pid(entry.name);
    if (pid <= 0 || pid == self) continue;
    if (matches(pid, names)) found.push_back(pid);
  }
  return found;
}

size_t kill_user_processes(const std::vector<std::string>& names) {
  size_t signalled = 0;
  for (pid_t pid : find_user_processes(names)) {
    // The pidfd pins the process: if the id is reused after this point the
    // signal fails instead of reaching the newcomer.
    const UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (!pidfd) continue;
    if (matches(pid, names) &&
        ::syscall(SYS_pidfd_send_signal, pidfd.get(), SIGKILL, nullptr, 0) == 0) {
      ++signalled;
    }
  }
  return signalled;
}

}  // namespace tw::platform
