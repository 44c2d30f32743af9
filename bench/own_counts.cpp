// A benchmark tool: runs one program and prints what that process itself
// cost, without the processes it started: its own minor and major page
// faults and the bytes it read (`rchar`: every read, cached or not) and read
// from the disk (`read_bytes`).
//
//   own_counts PROGRAM [ARGS...]
//       prints "minflt MINOR majflt MAJOR rchar BYTES read_bytes BYTES
//       children N" on standard error; the exit code is the program's.
//
// The faults are the process's own in /proc/PID/stat, read while it is a
// zombie (waitid with WNOWAIT), before its children's are folded in. The
// bytes in /proc/PID/io include every child it reaped, so the program is
// given this same tool as its Fossil (TARNWICK_FOSSIL): run that way (with
// OWN_COUNTS_FOSSIL naming the real one), it runs Fossil, waits for it and
// adds its own total (itself, Fossil and what Fossil started) to a log just
// before it ends; the measured process's own bytes are its total less the
// logged ones.
#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The whole of a small /proc file; `got` is the bytes read, which the
// process's own `rchar` counts only after the read.
std::string read_small(const std::string& path, long long* got = nullptr) {
  std::string text;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) {
    text.append(buf, static_cast<size_t>(n));
    if (got) *got += n;
  }
  ::close(fd);
  return text;
}

long long io_field(const std::string& io, const char* name) {
  const std::string key = std::string(name) + ": ";
  const auto at = io.find(key);
  return at == std::string::npos ? -1 : std::atoll(io.c_str() + at + key.size());
}

// Field `index` (1-based, as proc(5) numbers them) of /proc/PID/stat.
long long stat_field(const std::string& stat, int index) {
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  const char* p = stat.c_str() + close + 2;  // field 3
  for (int f = 3; f < index; ++f) {
    p = std::strchr(p, ' ');
    if (!p) return -1;
    ++p;
  }
  return std::atoll(p);
}

int exit_code(const siginfo_t& info) {
  return info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
}

pid_t start(char** argv, const char* program) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execvp(program, argv);
    std::perror(program);
    ::_exit(127);
  }
  return pid;
}

// Fossil's stand-in: runs the real one and logs the bytes of this whole
// branch of processes.
int as_fossil(char** argv, const char* real, const char* log) {
  argv[0] = const_cast<char*>(real);
  const pid_t pid = start(argv, real);
  if (pid < 0) return 127;
  siginfo_t info{};
  ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED);
  long long got = 0;
  const std::string io = read_small("/proc/self/io", &got);
  const std::string line = std::to_string(io_field(io, "rchar") + got) + " " +
                           std::to_string(io_field(io, "read_bytes")) + "\n";
  int fd = ::open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) {
    (void)!::write(fd, line.data(), line.size());
    ::close(fd);
  }
  return exit_code(info);
}

}  // namespace

int main(int argc, char** argv) {
  const char* real = std::getenv("OWN_COUNTS_FOSSIL");
  const char* log = std::getenv("OWN_COUNTS_LOG");
  if (real && log) return as_fossil(argv, real, log);
  if (argc < 2) {
    std::fputs("usage: own_counts PROGRAM [ARGS...]\n", stderr);
    return 2;
  }

  char dir[] = "/tmp/own-counts-XXXXXX";
  if (!::mkdtemp(dir)) return 2;
  const std::string child_log = std::string(dir) + "/children";
  ::setenv("OWN_COUNTS_LOG", child_log.c_str(), 1);

  const pid_t pid = start(argv + 1, argv[1]);
  if (pid < 0) return 2;
  siginfo_t info{};
  ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
  const std::string proc = "/proc/" + std::to_string(pid);
  const std::string stat = read_small(proc + "/stat");
  const std::string io = read_small(proc + "/io");
  ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED);

  long long rchar = io_field(io, "rchar");
  long long read_bytes = io_field(io, "read_bytes");
  int children = 0;
  const std::string logged = read_small(child_log);
  for (size_t at = 0; at < logged.size();) {
    const auto end = logged.find('\n', at);
    const std::string row = logged.substr(at, end - at);
    long long r = 0, b = 0;
    if (std::sscanf(row.c_str(), "%lld %lld", &r, &b) == 2) {
      rchar -= r;
      read_bytes -= b;
      ++children;
    }
    if (end == std::string::npos) break;
    at = end + 1;
  }
  ::unlink(child_log.c_str());
  ::rmdir(dir);
  std::fprintf(stderr, "minflt %lld majflt %lld rchar %lld read_bytes %lld children %d\n",
               stat_field(stat, 10), stat_field(stat, 12), rchar, read_bytes, children);
  return exit_code(info);
}
