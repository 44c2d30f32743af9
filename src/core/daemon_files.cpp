#include "core/daemon_files.h"

#include <fmt/format.h>

#include <charconv>
#include <ctime>
#include <string>

#include "base/unicode_text.h"
#include "base/utf8.h"
#include "platform/process_status.h"
#include "platform/files.h"

namespace tw {
namespace {

// "+"? digits, nothing else, at most 4294967295.
DaemonStatus parse_pid(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  uint32_t pid = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), pid);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return pid;
}

}  // namespace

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
  const fs::path pid_file = daemon_pid_path(paths.root);
  auto info = platform::file_info(pid_file);
  if (!info) return std::nullopt;
  using std::chrono::nanoseconds;
  const nanoseconds now = std::chrono::system_clock::now().time_since_epoch();
  const nanoseconds written = std::chrono::seconds(info->mtime_s) + nanoseconds(info->mtime_ns);
  const nanoseconds age = now - written;
  // A heartbeat from the future (the clock was set back) proves nothing.
  if (age < nanoseconds::zero() || age >= kDaemonPidStale) return std::nullopt;

  auto bytes = platform::read_file(pid_file);
  if (!bytes || !is_valid_utf8(*bytes)) return std::nullopt;
  return parse_pid(trim_white_space(*bytes));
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
  (void)platform::append_file(daemon_log_path(root), fmt::format("{}  {}\n", stamp, message));
}

}  // namespace tw
