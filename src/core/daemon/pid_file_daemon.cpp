/*
 * Recognises a daemon of the older kind from its pid file alone. find_pid_file_daemon turns down a
 * daemon.pid that is not a regular file, is dated in the future or is at least kHeartbeatSilence
 * old, then parses the pid and passes it to daemon_process. daemon_process checks the program path
 * and the arguments of that process, then checks that the identity read first still runs.
 */
#include "core/daemon/pid_file_daemon.h"

#include <limits>

#include "core/daemon/daemon_files.h"
#include "core/daemon/daemon_lock.h"
#include "platform/files.h"
#include "platform/wall_clock.h"

namespace tw {

std::optional<platform::ProcessIdentity> daemon_process(pid_t pid, const fs::path& program) {
  const auto who = platform::running_identity(pid);
  if (!who) return std::nullopt;
  // The kernel shows the program's canonical path; `program` may have been
  // found through a link.
  const auto canon = platform::canonical(program);
  const fs::path& ours = canon ? *canon : program;
  const auto exe = platform::process_program(pid);
  if (!exe || exe->path != ours) return std::nullopt;
  const auto args = platform::process_arguments(pid);
  // The first argument is not compared: only a count of exactly two and a second argument of
  // "daemon" decide.
  if (!args || args->size() != 2 || (*args)[1] != "daemon") return std::nullopt;
  // The same process still: not ended, its id not taken by another meanwhile.
  if (!platform::is_running(*who)) return std::nullopt;
  return who;
}

std::optional<PidFileDaemon> find_pid_file_daemon(const fs::path& root, const fs::path& program) {
  const fs::path path = daemon_pid_path(root);
  const auto info = platform::file_info(path);
  if (!info || info->kind != platform::FileKind::regular) return std::nullopt;
  using namespace std::chrono;
  const auto written = seconds(info->mtime_s) + nanoseconds(info->mtime_ns);
  const auto age = duration_cast<milliseconds>(platform::since_unix_epoch() - written);
  if (age < milliseconds(0) || age >= kHeartbeatSilence) return std::nullopt;
  const auto text = platform::read_file(path, platform::Links::refuse);
  if (!text) return std::nullopt;
  const auto pid = parse_daemon_pid(*text);
  // A parsed value above the largest pid_t would wrap in the cast, so it is turned down before the
  // cast.
  if (!pid || *pid > static_cast<uint32_t>(std::numeric_limits<pid_t>::max())) return std::nullopt;
  const auto who = daemon_process(static_cast<pid_t>(*pid), program);
  if (!who) return std::nullopt;
  return PidFileDaemon{*who, age};
}

}  // namespace tw
