#include "core/daemon_control.h"

#include <fmt/format.h>

#include <charconv>
#include <string>
#include <thread>

#include "base/path_text.h"
#include "base/unicode_text.h"
#include "base/utf8.h"
#include "core/daemon_files.h"
#include "core/data_folder_fence.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/process.h"

namespace tw {
namespace {

// `root` made absolute against the working folder: the daemon runs in the
// data folder, where a relative name would point elsewhere.
fs::path absolute_root(const fs::path& root) {
  if (root.is_absolute()) return root;
  auto cwd = platform::current_dir();
  if (!cwd) return root;
  return (*cwd / root).lexically_normal();
}

// A pid as daemon.pid holds it: "+"? digits, at most 4294967295.
Result<uint32_t> parse_pid_text(std::string_view text) {
  if (text.empty()) return Error("cannot parse integer from empty string");
  std::string_view digits = text;
  if (digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return Error("invalid digit found in string");
  for (char c : digits) {
    if (c < '0' || c > '9') return Error("invalid digit found in string");
  }
  uint32_t pid = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  if (ec != std::errc() || end != digits.data() + digits.size()) {
    return Error("number too large to fit in target type");
  }
  return pid;
}

// The pid in daemon.pid, read once more for the stop.
Result<uint32_t> read_pid_file(const fs::path& root) {
  auto bytes = platform::read_file(daemon_pid_path(root));
  if (!bytes) return std::move(bytes).error();
  if (!is_valid_utf8(*bytes)) return Error("stream did not contain valid UTF-8");
  return parse_pid_text(trim_white_space(*bytes)).context("daemon.pid 损坏");
}

// True once daemon.pid has gone within `polls` looks, `interval` apart.
bool wait_for_pid_file_gone(const fs::path& root, int polls, std::chrono::milliseconds interval) {
  const fs::path pid_file = daemon_pid_path(root);
  for (int i = 0; i < polls; ++i) {
    if (!platform::file_info(pid_file)) return true;
    std::this_thread::sleep_for(interval);
  }
  return false;
}

// The last line written to daemon.log after its first `offset` bytes, without
// its line end; empty when there is none.
std::string last_log_line_after(const fs::path& log, uint64_t offset) {
  auto text = platform::read_file(log, platform::Links::refuse);
  if (!text || text->size() <= offset) return {};
  std::string_view added(*text);
  added.remove_prefix(offset);
  while (!added.empty() && added.back() == '\n') added.remove_suffix(1);
  const size_t start = added.rfind('\n');
  return lossy_utf8(start == std::string_view::npos ? added : added.substr(start + 1));
}

// The folder a daemon of this vault works in.
fs::path working_folder(const VaultPaths& paths) {
  return DataFolderFence::of(paths).folder();
}

void remove_control_files(const fs::path& root) {
  (void)platform::remove_file(daemon_pid_path(root));
  (void)platform::remove_file(daemon_stop_path(root));
}

}  // namespace

Status start_daemon(const VaultPaths& paths, const Result<fs::path>& program, bool boot,
                    std::ostream& out, const DaemonControlTimings& timings) {
  if (const DaemonStatus alive = daemon_alive_pid(paths)) {
    if (!boot) out << fmt::format("○ 守护进程已在运行 (pid {})\n", *alive);
    return ok();
  }
  // A stale heartbeat must not be taken for the new daemon's.
  (void)platform::remove_file(daemon_pid_path(paths.root));
  if (!program) return Error(program.error()).context("定位 tarnwick 可执行文件失败");

  const fs::path root = absolute_root(paths.root);
  platform::ChildSpec launch;
  launch.program = program->native();
  launch.args = {"daemon"};
  launch.cwd = root;
  if (platform::env_var("TARNWICK_HOME"))
    launch.env_set.emplace_back("TARNWICK_HOME", root.native());
  // The child's streams are the null device and it inherits no other
  // descriptor, so a caller reading our output to its end is not held up.
  // What the log holds before the spawn: a daemon that fails explains itself
  // in the lines after it.
  const fs::path log_path = daemon_log_path(paths.root);
  const auto log_info = platform::file_info(log_path);
  const uint64_t log_before = log_info ? log_info->size : 0;
  auto child = platform::spawn_detached(launch, platform::DetachedStreams::null);
  if (!child) return std::move(child).error().context("启动守护进程失败");
  if (boot) return ok();

  const std::string log = path_text(log_path);
  for (int i = 0; i < timings.start_polls; ++i) {
    // Alive only once it has read its lists.
    if (daemon_alive_pid(paths)) {
      out << fmt::format("✔ 守护进程已启动(日志:{})\n", log);
      return ok();
    }
    if (platform::reap_if_ended(*child)) {
      const std::string line = last_log_line_after(log_path, log_before);
      if (line.empty()) return Error(fmt::format("守护进程启动后即退出(查看 {})", log));
      return Error(fmt::format("守护进程启动后即退出:{}", line));
    }
    std::this_thread::sleep_for(timings.start_interval);
  }
  return Error(fmt::format("守护进程未能在 3 秒内就绪(查看 {})", log));
}

Status stop_daemon(const VaultPaths& paths, platform::ProcessEnder& ender, std::ostream& out,
                   const DaemonControlTimings& timings) {
  if (!daemon_alive_pid(paths)) {
    remove_control_files(paths.root);
    out << "○ 守护进程未运行\n";
    return ok();
  }
  auto pid = read_pid_file(paths.root);
  if (!pid) return std::move(pid).error();
  if (Status s = platform::write_file(daemon_stop_path(paths.root), "", platform::Links::refuse);
      !s) {
    return std::move(s).error().context("写停止旗标失败");
  }
  if (wait_for_pid_file_gone(paths.root, timings.stop_polls, timings.stop_interval)) {
    out << fmt::format("✔ 守护进程已停止 (pid {})\n", *pid);
    return ok();
  }
  auto end = ender.end_group(*pid, working_folder(paths));
  if (!end) return std::move(end).error().context("kill 执行失败");
  if (!end->ended) {
    // daemon.stop stays: the daemon may still see it.
    return Error(fmt::format("强制停止失败: {}", trim_white_space(lossy_utf8(end->reason))));
  }
  remove_control_files(paths.root);
  out << fmt::format("✔ 守护进程已强制停止 (pid {})\n", *pid);
  return ok();
}

void stop_daemon_quiet(const VaultPaths& paths, platform::ProcessEnder& ender,
                       const DaemonControlTimings& timings) {
  const DaemonStatus alive = daemon_alive_pid(paths);
  if (!alive) {
    remove_control_files(paths.root);
    return;
  }
  (void)platform::write_file(daemon_stop_path(paths.root), "", platform::Links::refuse);
  // The daemon removes daemon.stop itself when it exits.
  if (wait_for_pid_file_gone(paths.root, timings.quiet_polls, timings.quiet_interval)) return;
  (void)ender.end_group(*alive, working_folder(paths));
  remove_control_files(paths.root);
}

void stop_daemon_quiet(const VaultPaths& paths) {
  platform::OwnProgramEnder ender;
  stop_daemon_quiet(paths, ender, DaemonControlTimings{});
}

}  // namespace tw
