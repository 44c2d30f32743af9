#include "platform/process_ender.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "platform/environment.h"
#include "platform/process_status.h"

namespace tw::platform {
namespace {

EndOutcome refused(std::string reason) {
  return EndOutcome{false, std::move(reason)};
}

}  // namespace

OwnProgramEnder::OwnProgramEnder(std::optional<std::filesystem::path> program)
    : program_(std::move(program)) {}

Result<EndOutcome> OwnProgramEnder::end_group(uint32_t pid,
                                              const std::filesystem::path& working_folder) {
  // Without knowing our own program nothing can be checked, so nothing is
  // attempted.
  std::string own;
  if (program_) {
    own = program_->native();
  } else {
    TW_TRY_ASSIGN(auto self, self_exe_path());
    own = self.native();
  }
  // 0 would be our own group, 1 init or every process, and ids above
  // INT32_MAX turn negative as a pid_t.
  if (pid < 2 || pid > static_cast<uint32_t>(INT32_MAX)) {
    return refused("pid " + std::to_string(pid) + " 不是可结束的进程号,未发送信号");
  }
  const auto target = static_cast<pid_t>(pid);
  if (target == ::getpid()) {
    return refused("进程 " + std::to_string(pid) + " 是本进程自己,未发送信号");
  }
  const pid_t group = ::getpgid(target);
  if (group < 0) return refused(Error::from_errno(errno).message());
  if (group != target) {
    return refused("进程 " + std::to_string(pid) + " 不是自己进程组的组长,未发送信号");
  }
  auto exe = process_program(target);
  if (!exe) {
    return refused("无法确认进程 " + std::to_string(pid) + " 的程序(" + exe.error().message() +
                   "),未发送信号");
  }
  if (exe->path.native() != own) {
    return refused("进程 " + std::to_string(pid) + " 运行的是 " + lossy_utf8(exe->path.native()) +
                   " 而非 " + lossy_utf8(own) + ",未发送信号");
  }
  // A pid file copied from another data folder must not end that vault's daemon.
  if (!works_in(target, working_folder)) {
    return refused("进程 " + std::to_string(pid) + " 不在数据目录 " +
                   lossy_utf8(working_folder.native()) + " 中工作,未发送信号");
  }
  if (::kill(-target, SIGKILL) != 0) return refused(Error::from_errno(errno).message());
  return EndOutcome{true, {}};
}

}  // namespace tw::platform
