#include "platform/process_status.h"

#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "base/decimal.h"
#include "platform/files.h"

namespace tw::platform {
namespace {

constexpr std::string_view kDeletedMark = " (deleted)";

Result<std::string> read_link(const std::string& link) {
  std::vector<char> buf(4096);
  while (true) {
    const ssize_t n = ::readlink(link.c_str(), buf.data(), buf.size());
    if (n < 0) return Error::from_errno(errno);
    if (static_cast<size_t>(n) < buf.size()) return std::string(buf.data(), n);
    buf.resize(buf.size() * 2);
  }
}

std::string proc_path(pid_t pid, std::string_view what) {
  return "/proc/" + std::to_string(pid) + "/" + std::string(what);
}

// A process as /proc/PID/stat shows it: its identity and its state letter.
struct StatLine {
  ProcessIdentity identity;
  char state = '?';
};

std::optional<StatLine> read_stat(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  auto stat = read_file(proc_path(pid, "stat"));
  if (!stat) return std::nullopt;
  // "PID (COMMAND) STATE ..." where COMMAND may hold blanks and parentheses:
  // the fields start after the last ')'.
  const size_t close = stat->rfind(')');
  if (close == std::string::npos || close + 2 >= stat->size()) return std::nullopt;
  std::string_view rest(*stat);
  rest.remove_prefix(close + 2);
  // Field 3 is the state, field 22 the start time.
  const char state = rest.front();
  for (int field = 3; field < 22; ++field) {
    const size_t blank = rest.find(' ');
    if (blank == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(blank + 1);
  }
  uint64_t ticks = 0;
  const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), ticks);
  if (ec != std::errc() || end == rest.data()) return std::nullopt;
  return StatLine{ProcessIdentity{pid, ticks}, state};
}

// Ended: waiting to be reaped, or dead.
bool ended(char state) {
  return state == 'Z' || state == 'X';
}

}  // namespace

bool process_exists(pid_t pid) {
  if (pid <= 0) return false;
  // Signal 0 checks existence only; EPERM means it exists under another user.
  return ::kill(pid, 0) == 0 || errno == EPERM;
}

pid_t own_pid() {
  return ::getpid();
}

void release_unused_memory() {
  ::malloc_trim(0);
}

std::optional<ProcessIdentity> running_identity(pid_t pid) {
  const std::optional<StatLine> line = read_stat(pid);
  if (!line || ended(line->state)) return std::nullopt;
  return line->identity;
}

std::optional<ProcessIdentity> parse_identity(std::string_view pid, std::string_view start_ticks) {
  const std::optional<int64_t> id = parse_int64(pid);
  const std::optional<uint64_t> ticks = parse_uint64(start_ticks);
  if (!id || !ticks || *id <= 0 || *id > std::numeric_limits<pid_t>::max()) return std::nullopt;
  return ProcessIdentity{static_cast<pid_t>(*id), *ticks};
}

ProcessIdentity own_identity() {
  // A process's start time never changes, and a recording asks for it several
  // times; a forked child has a pid of its own and reads its own.
  struct Known {
    pid_t pid;
    uint64_t start_ticks;
  };
  static std::atomic<const Known*> known{nullptr};
  const pid_t pid = ::getpid();
  if (const Known* k = known.load(std::memory_order_acquire); k != nullptr && k->pid == pid) {
    return ProcessIdentity{pid, k->start_ticks};
  }
  const std::optional<ProcessIdentity> read = running_identity(pid);
  if (!read) return ProcessIdentity{pid, 0};
  // The one a forked child replaces is left behind: a few bytes, once.
  known.store(new Known{pid, read->start_ticks}, std::memory_order_release);
  return *read;
}

bool is_running(const ProcessIdentity& who) {
  auto now = running_identity(who.pid);
  return now && *now == who;
}

Result<ProgramFile> process_program(pid_t pid) {
  TW_TRY_ASSIGN(auto target, read_link(proc_path(pid, "exe")));
  ProgramFile file;
  if (target.size() > kDeletedMark.size() && target.ends_with(kDeletedMark)) {
    target.resize(target.size() - kDeletedMark.size());
    file.replaced = true;
  }
  file.path = std::move(target);
  return file;
}

Result<std::filesystem::path> process_working_folder(pid_t pid) {
  TW_TRY_ASSIGN(auto target, read_link(proc_path(pid, "cwd")));
  return std::filesystem::path(std::move(target));
}

bool works_in(pid_t pid, const std::filesystem::path& folder) {
  auto cwd = process_working_folder(pid);
  return cwd && *cwd == folder;
}

}  // namespace tw::platform
