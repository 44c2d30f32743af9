#include <fmt/format.h>

#include <chrono>
#include <string>

#include "base/path_text.h"
#include "cli/commands/commands.h"
#include "cli/terminal_text.h"
#include "core/daemon/daemon_lock.h"
#include "core/lists/hashcache.h"
#include "core/lists/registry.h"
#include "core/lists/watch_list.h"
#include "platform/files.h"

namespace tw::cli {
namespace {

// The daemon holding the data folder's lock runs, whatever daemon.pid shows;
// only a heartbeat that stopped while it holds the lock tells of a stuck one.
std::string daemon_state_text(const DaemonProbe& probe) {
  if (!probe.held) return "未运行";
  if (probe.hung()) {
    return fmt::format("无响应 (pid {}):已 {} 秒没有心跳,可能已挂起,可用 tarnwick stop 结束",
                       probe.pid_text(),
                       std::chrono::duration_cast<std::chrono::seconds>(probe.silent).count());
  }
  return fmt::format("运行中 (pid {})", probe.pid_text());
}

}  // namespace

Status run_command(const StatusCmd&, CommandContext& ctx) {
  TW_TRY_ASSIGN(auto vault, open_vault());
  // A reader: it takes no lock and writes nothing, so a damaged cache is an
  // error here; the next recording sets it aside.
  TW_TRY_ASSIGN(auto cache, load_hashcache(vault));
  TW_TRY_ASSIGN(auto registry, load_registry(vault));
  auto info = platform::file_info(vault.repo);
  const uint64_t repo_bytes = info ? info->size : 0;

  ctx.out << fmt::format("vault       {}\n", terminal_text(path_text(vault.repo)));
  ctx.out << fmt::format("有历史文件   {}\n", cache.size());
  ctx.out << fmt::format("守望名单     {} 个\n", registry.size());
  TW_TRY_ASSIGN(auto watched, load_watch_list(vault));
  if (!watched.empty()) {
    ctx.out << fmt::format("守望目录     {} 个\n", watched.size());
    for (const std::string& dir : watched)
      ctx.out << fmt::format("            {}\n", terminal_text(dir));
  }
  ctx.out << fmt::format("守护进程     {}\n", daemon_state_text(probe_daemon(vault.root)));
  ctx.out << fmt::format("仓库大小     {:.1f} MB\n", static_cast<double>(repo_bytes) / 1048576.0);
  // After the summary, whose lines keep their places: the caches that were
  // damaged and set aside by a writer, on one line, oldest first.
  if (const auto aside = set_aside_hashcaches(vault); !aside.empty()) {
    ctx.out << fmt::format("⚠ {}\n", terminal_text(hashcache_set_aside_notice(aside)));
  }
  return ok();
}

}  // namespace tw::cli
