#include "core/fossil/fossil_runner.h"

#include <fmt/format.h>

#include <chrono>

#include "base/unicode_text.h"
#include "base/utf8.h"
#include "core/fossil/fossil_answer.h"
#include "core/support/busy_wait.h"
#include "platform/environment.h"
#include "platform/files.h"

namespace tw {
namespace {

// A read that met a commit midway is whole when read again; a few tries with
// short pauses, so that a damaged repository is still reported in seconds.
constexpr BusyPatience kTornReadPatience{std::chrono::seconds(10), std::chrono::milliseconds(50),
                                         std::chrono::milliseconds(1000), 8};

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
  // a killed writer's journal) can hold the repository or change it under a
  // read: such a run is tried again with a growing pause.
  // Fossil itself waits for a lock before it gives up, so each run that
  // fails this way has already waited.
  BusyWait locked(kHeldDatabasePatience);
  BusyWait torn(kTornReadPatience);
  while (true) {
    auto run = platform::run_captured(fossil_child(folder, args));
    if (!run) {
      const std::string sub = args.empty() ? std::string() : args.front();
      return std::move(run).error().context(
          fmt::format("无法启动 fossil(已安装且在 PATH 中?也可设 TARNWICK_FOSSIL):{}", sub));
    }
    const FossilAnswer answer = fossil_answer(args, run->exit_code, run->out, run->err);
    if ((answer == FossilAnswer::locked && locked.again()) ||
        (answer == FossilAnswer::torn && torn.again())) {
      continue;
    }
    return FossilOutput{run->exit_code, std::move(run->out), std::move(run->err)};
  }
}

Result<std::string> fossil_run_bytes(const fs::path& folder, const std::vector<std::string>& args) {
  TW_TRY_ASSIGN(auto out, fossil_command(folder, args));
  if (out.exit_code != 0) {
    return Error(error_kind_of(fossil_answer(args, out.exit_code, out.out, out.err)),
                 fmt::format("fossil {} 失败: {}", args.empty() ? "" : args.front(),
                             trim_white_space(lossy_utf8(out.err))));
  }
  return std::move(out.out);
}

Result<std::string> fossil_run(const fs::path& folder, const std::vector<std::string>& args) {
  auto out = fossil_run_bytes(folder, args);
  if (!out) return out;
  return lossy_utf8(*out);
}

}  // namespace tw
