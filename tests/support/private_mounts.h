// Bind mounts for tests, made where they cannot outlive the test or be seen
// by anything else: in a child process with a mount namespace of its own,
// whose mounts end with it.
#pragma once

#include <errno.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace tw::test {

// A bind mount of folder `from` at folder `to`; false when refused.
inline bool bind_mount(const std::filesystem::path& from, const std::filesystem::path& to) {
  return ::mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr) == 0;
}

// A small memory file system of `bytes` at folder `at`, to fill up; false
// when refused.
inline bool mount_small_disk(const std::filesystem::path& at, size_t bytes) {
  const std::string options = "size=" + std::to_string(bytes);
  return ::mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

// Runs `body` in a child process that has private mounts; `body` answers
// what went wrong, or "" when all held. Nothing when the system refuses the
// child its own mounts (no privilege): the caller skips.
inline std::optional<std::string> in_private_mounts(const std::function<std::string()>& body) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return std::string("pipe failed");
  const pid_t child = ::fork();
  if (child < 0) return std::string("fork failed");
  if (child == 0) {
    ::close(pipe_fds[0]);
    // Private from the root down, so that nothing propagates back out.
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      ::_exit(77);
    }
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
