#include "core/fossil_runner.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "base/unicode_text.h"
#include "base/utf8.h"
#include "platform/environment.h"
#include "platform/files.h"

namespace tw {
namespace {

// How long a command that finds the repository locked is started again.
// Fossil itself waits 15 s for a lock before it gives up, so each run that
// fails this way has already waited; a writer at work (a commit of 16 MiB, a
// long read) is done well within this. It stays short of the 60 s after
// which a waiting writer takes the vault lock over as stale: a command that
// waits longer would go on under a lock that may no longer be its own.
constexpr std::chrono::seconds kLockedRetryFor{30};

}  // namespace

std::string fossil_locate() {
  if (auto v = platform::env_var("TARNWICK_FOSSIL"); v && !v->empty() && is_valid_utf8(*v)) {
    return *v;
  }
  if (auto self = platform::self_exe_path()) {
    const fs::path beside = self->parent_path() / "fossil";
    if (auto info = platform::file_info(beside);
        info && info->kind == platform::FileKind::regular) {
      return beside.string();
    }
  }
  return "fossil";
}

platform::ChildSpec fossil_child(const fs::path& folder, const std::vector<std::string>& args) {
  platform::ChildSpec spec;
  spec.program = fossil_locate();
  spec.args = args;
  spec.cwd = folder;
  // A writer killed while Fossil commits must not leave the commit running
  // after its vault lock is gone.
  spec.life = platform::ChildLife::ends_with_parent;
  if (!platform::env_var("USER") && !platform::env_var("LOGNAME")) {
    spec.env_set.emplace_back("USER", platform::login_name().value_or("tarnwick"));
  }
  return spec;
}

Result<FossilOutput> fossil_command(const fs::path& folder, const std::vector<std::string>& args) {
  // Another Fossil process (a commit under way, a long read, the rollback of
  // a killed writer's journal) can hold the repository: such a run is tried
  // again with a growing pause, as a waiter for a live lock holder waits.
  const auto give_up = std::chrono::steady_clock::now() + kLockedRetryFor;
  auto pause = std::chrono::milliseconds(20);
  while (true) {
    auto run = platform::run_captured(fossil_child(folder, args));
    if (!run) {
      const std::string sub = args.empty() ? std::string() : args.front();
      return std::move(run).error().context(
          fmt::format("无法启动 fossil(已安装且在 PATH 中?也可设 TARNWICK_FOSSIL):{}", sub));
    }
    // A command that exited 0 did its work and must not run twice (a commit
    // run again finds nothing to commit); "sql" alone reports a failed query
    // with exit code 0, and running a query again changes nothing.
    const bool query = !args.empty() && args.front() == "sql";
    const bool locked =
        run->err.find("database is locked") != std::string::npos && (run->exit_code != 0 || query);
    if (!locked || std::chrono::steady_clock::now() + pause > give_up) {
      return FossilOutput{run->exit_code, std::move(run->out), std::move(run->err)};
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(500));
  }
}

Result<std::string> fossil_run_bytes(const fs::path& folder, const std::vector<std::string>& args) {
  auto out = fossil_command(folder, args);
  if (!out) return std::move(out).error();
  if (out->exit_code != 0) {
    return Error(fmt::format("fossil {} 失败: {}", args.empty() ? "" : args.front(),
                             trim_white_space(lossy_utf8(out->err))));
  }
  return std::move(out->out);
}

Result<std::string> fossil_run(const fs::path& folder, const std::vector<std::string>& args) {
  auto out = fossil_run_bytes(folder, args);
  if (!out) return out;
  return lossy_utf8(*out);
}

}  // namespace tw
