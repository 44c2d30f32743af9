#include "core/daemon_files.h"

#include <fmt/format.h>

#include <charconv>
#include <ctime>
#include <limits>
#include <string>

#include "base/unicode_text.h"
#include "base/utf8.h"
#include "core/data_folder_fence.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/process_status.h"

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

// The file name of the command-line program, which every daemon runs.
constexpr std::string_view kProgramName = "tarnwick";

}  // namespace

bool is_daemon_of(const VaultPaths& paths, uint32_t pid) {
  if (pid == 0 || pid > static_cast<uint32_t>(std::numeric_limits<pid_t>::max())) return false;
  const auto id = static_cast<pid_t>(pid);
  // A zombie has ended: it only waits to be reaped.
  if (!platform::running_identity(id)) return false;
  // This program: the command-line program, or the very file this process
  // runs (a test runs the daemon in its own process). A file replaced by an
  // upgrade still counts: the kernel only marks it.
  auto program = platform::process_program(id);
  if (!program) return false;
  auto self = platform::self_exe_path();
  const bool ours = program->path.filename() == kProgramName || (self && program->path == *self);
  if (!ours) return false;
  // Every daemon works in the data folder it serves.
  auto cwd = platform::process_working_folder(id);
  return cwd && *cwd == DataFolderFence::of(paths).folder();
}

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
  // A fresh heartbeat is not enough: the daemon may have been killed a
  // moment ago, or the file may come from another data folder.
  const DaemonStatus pid = parse_pid(trim_white_space(*bytes));
  if (!pid || !is_daemon_of(paths, *pid)) return std::nullopt;
  return pid;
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
