// A piece of a test run in a child process that changes something about
// itself first (its mounts, its user), so that the change ends with it and
// the test process keeps what it had.
#pragma once

#include <errno.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>

namespace tw::test {

// Forks; the child runs `setup`, then `body`, which answers what went wrong,
// or "" when all held. Nothing when `setup` answered false (the system
// refused the change): the caller skips.
inline std::optional<std::string> in_child(const std::function<bool()>& setup,
                                           const std::function<std::string()>& body) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return std::string("pipe failed");
  const pid_t child = ::fork();
  if (child < 0) return std::string("fork failed");
  if (child == 0) {
    ::close(pipe_fds[0]);
    if (!setup()) ::_exit(77);
    const std::string failure = body();
    size_t done = 0;
    while (done < failure.size()) {
      const ssize_t n = ::write(pipe_fds[1], failure.data() + done, failure.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string failure;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(pipe_fds[0], buf, sizeof buf)) > 0)
    failure.append(buf, static_cast<size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return std::string("waitpid failed");
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) return std::nullopt;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return failure + " (the child ended abnormally)";
  }
  return failure;
}

}  // namespace tw::test
