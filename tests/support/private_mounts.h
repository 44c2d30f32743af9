// Bind mounts for tests, made where they cannot outlive the test or be seen
// by anything else: in a child process with a mount namespace of its own,
// whose mounts end with it.
#pragma once

#include <sched.h>
#include <sys/mount.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "support/child_body.h"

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

// Folder `folder` shown read-only in its own place; false when refused.
inline bool mount_read_only(const std::filesystem::path& folder) {
  return bind_mount(folder, folder) &&
         ::mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

// Runs `body` in a child process that has private mounts; `body` answers
// what went wrong, or "" when all held. Nothing when the system refuses the
// child its own mounts (no privilege): the caller skips.
inline std::optional<std::string> in_private_mounts(const std::function<std::string()>& body) {
  return in_child(
      [] {
        // Private from the root down, so that nothing propagates back out.
        return ::unshare(CLONE_NEWNS) == 0 &&
               ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
      },
      body);
}

}  // namespace tw::test
