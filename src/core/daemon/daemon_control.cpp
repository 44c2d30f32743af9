#include "core/daemon/daemon_control.h"

#include <fmt/format.h>

#include <cerrno>
#include <optional>
#include <string>
#include <thread>

#include "base/path_text.h"
#include "base/unicode_text.h"
#include "base/utf8.h"
#include "core/daemon/daemon_files.h"
#include "core/daemon/daemon_lock.h"
#include "core/vault/data_folder_fence.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/process_status.h"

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

// The daemon that serves the data folder, named: a clean-up that removed
// daemon.lock, or a copy of another vault's put in its place, leaves the
// holder of the lock unknown until its next beat writes the record again,
// and start and stop need to know whom they deal with. Still unknown after
// `patience`, it stays so.
DaemonProbe named_daemon(const fs::path& root, std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  DaemonProbe probe = probe_daemon(root);
  // Each probe of an unnamed holder waits a while itself.
  while (probe.held && !probe.holder && std::chrono::steady_clock::now() < deadline) {
    probe = probe_daemon(root);
  }
  return probe;
}

// True once the daemon `who` (nothing: whoever holds the lock) serves the
// data folder no more: the lock is free (a daemon lets go of it last, and
// never writes after), or held by another daemon and its process has ended.
// A daemon run inside a longer-lived process, as in tests, counts once it
// lets go of the lock.
bool daemon_ended(const fs::path& root, const std::optional<platform::ProcessIdentity>& who) {
  const DaemonProbe now = probe_daemon(root);
  if (!now.held) return true;
  if (!who || !now.holder || *now.holder == *who) return false;
  return who->pid == platform::own_pid() || !platform::is_running(*who);
}

// True once daemon_ended holds within `polls` looks, `interval` apart.
bool wait_until_ended(const fs::path& root, const std::optional<platform::ProcessIdentity>& who,
                      int polls, std::chrono::milliseconds interval) {
  for (int i = 0; i < polls; ++i) {
    if (daemon_ended(root, who)) return true;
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

// What start says of a daemon whose heartbeat has stopped.
std::string hung_text(const DaemonProbe& probe) {
  return fmt::format("守护进程 (pid {}) 已 {} 秒没有心跳,可能已挂起;先 tarnwick stop 再启动",
                     probe.pid_text(),
                     std::chrono::duration_cast<std::chrono::seconds>(probe.silent).count());
}

// Step three of a stop: daemon.pid read again must hold a process id. Missing
// it is no fault: a daemon writes it only once it has read its lists, and
// writes it again at its next beat after somebody removed it. The daemon
// stopped is the one found, whatever id the file names: the lock's holder is
// the daemon, and daemon.pid may still name an earlier one.
Status check_pid_file(const fs::path& root) {
  const fs::path path = daemon_pid_path(root);
  auto text = platform::read_file_unless_missing(path, platform::Links::refuse);
  if (!text) {
    // A folder of that name fails as reading it would.
    if (auto info = platform::link_info(path);
        info && info->kind == platform::FileKind::directory) {
      return Error::from_errno(EISDIR);
    }
    return std::move(text).error();
  }
  if (!*text) return ok();
  if (auto pid = parse_daemon_pid(**text); !pid) {
    return std::move(pid).error().context("daemon.pid 损坏");
  }
  return ok();
}

void remove_control_files(const fs::path& root) {
  (void)platform::remove_file(daemon_pid_path(root));
  (void)platform::remove_file(daemon_stop_path(root));
}

}  // namespace

Status start_daemon(const VaultPaths& paths, const Result<fs::path>& program, bool boot,
                    std::ostream& out, const DaemonControlTimings& timings) {
  if (const DaemonProbe running =
          boot ? probe_daemon(paths.root) : named_daemon(paths.root, timings.name_wait);
      running.held) {
    // Whatever the heartbeat shows, a second daemon must not start beside
    // this one; one whose heartbeat stopped has to be stopped first.
    if (boot) return ok();
    if (running.hung()) return Error(hung_text(running));
    out << fmt::format("○ 守护进程已在运行 (pid {})\n", running.pid_text());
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
  bool child_ended = false;
  for (int i = 0; i < timings.start_polls; ++i) {
    // Ready only once it has read its lists. Started at the same moment,
    // another start's daemon may hold the lock instead of ours, which then
    // gives way: that one serves the data folder.
    const DaemonProbe started = probe_daemon(paths.root);
    if (started.held && started.ready) {
      if (started.pid() == static_cast<uint32_t>(*child)) {
        out << fmt::format("✔ 守护进程已启动(日志:{})\n", log);
      } else {
        out << fmt::format("○ 守护进程已在运行 (pid {})\n", started.pid_text());
      }
      return ok();
    }
    if (!child_ended) child_ended = platform::reap_if_ended(*child);
    if (child_ended && !started.held) {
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
  const DaemonProbe running = named_daemon(paths.root, timings.name_wait);
  if (!running.held) {
    remove_control_files(paths.root);
    out << "○ 守护进程未运行\n";
    return ok();
  }
  TW_TRY(check_pid_file(paths.root));
  // The holder of the lock is the daemon, whatever daemon.pid names.
  if (!running.holder) {
    return Error("数据目录被守护进程锁定,但它没有在 daemon.lock 登记自己,无法停止");
  }
  const platform::ProcessIdentity who = *running.holder;
  if (Status s = platform::write_file(daemon_stop_path(paths.root), "", platform::Links::refuse);
      !s) {
    return std::move(s).error().context("写停止旗标失败");
  }
  if (wait_until_ended(paths.root, who, timings.stop_polls, timings.stop_interval)) {
    out << fmt::format("✔ 守护进程已停止 (pid {})\n", who.pid);
    return ok();
  }
  auto end = ender.end_group(static_cast<uint32_t>(who.pid), working_folder(paths));
  if (!end) return std::move(end).error().context("kill 执行失败");
  if (!end->ended) {
    // daemon.stop stays: the daemon may still see it.
    return Error(fmt::format("强制停止失败: {}", trim_white_space(lossy_utf8(end->reason))));
  }
  if (!wait_until_ended(paths.root, who, timings.end_polls, timings.end_interval)) {
    return Error(fmt::format("强制停止失败: 进程 {} 收到结束信号后仍在运行", who.pid));
  }
  remove_control_files(paths.root);
  out << fmt::format("✔ 守护进程已强制停止 (pid {})\n", who.pid);
  return ok();
}

void stop_daemon_quiet(const VaultPaths& paths, platform::ProcessEnder& ender,
                       const DaemonControlTimings& timings) {
  const DaemonProbe running = named_daemon(paths.root, timings.name_wait);
  if (!running.held) {
    remove_control_files(paths.root);
    return;
  }
  (void)platform::write_file(daemon_stop_path(paths.root), "", platform::Links::refuse);
  // The daemon removes daemon.stop itself when it exits.
  if (wait_until_ended(paths.root, running.holder, timings.quiet_polls, timings.quiet_interval)) {
    return;
  }
  if (running.holder) {
    (void)ender.end_group(static_cast<uint32_t>(running.holder->pid), working_folder(paths));
    (void)wait_until_ended(paths.root, running.holder, timings.end_polls, timings.end_interval);
  }
  remove_control_files(paths.root);
}

void stop_daemon_quiet(const VaultPaths& paths) {
  platform::OwnProgramEnder ender;
  stop_daemon_quiet(paths, ender, DaemonControlTimings{});
}

}  // namespace tw
