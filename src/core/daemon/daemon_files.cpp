#include "core/daemon/daemon_files.h"

#include <fmt/format.h>

#include <ctime>
#include <string>

#include "core/daemon/daemon_lock.h"
#include "platform/files.h"
#include "platform/process_status.h"

namespace tw {

fs::path daemon_pid_path(const fs::path& root) {
  return root / "daemon.pid";
}

fs::path daemon_stop_path(const fs::path& root) {
  return root / "daemon.stop";
}

fs::path daemon_log_path(const fs::path& root) {
  return root / "daemon.log";
}

DaemonStatus daemon_alive_pid(const VaultPaths& paths) {
  return probe_daemon(paths.root).pid();
}

void write_pid_file(const fs::path& root) {
  (void)platform::write_file_atomic(daemon_pid_path(root), std::to_string(platform::own_pid()));
}

void daemon_log(const fs::path& root, std::string_view message) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  char stamp[32] = "";
  if (localtime_r(&now, &local) != nullptr) {
    std::strftime(stamp, sizeof stamp, "%m-%d %H:%M:%S", &local);
  }
  // One write per line; the file is created when missing, its folder never.
  (void)platform::append_file(daemon_log_path(root), fmt::format("{}  {}\n", stamp, message),
                              platform::Links::refuse);
}

}  // namespace tw
