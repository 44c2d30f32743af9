// A piece of a test run as a user without privileges, so that file
// permissions hold for it even when the test runs as root.
#pragma once

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>

#include "support/child_body.h"

namespace tw::test {

// Runs `body` in a child process: as the user "nobody" when the test runs
// as root, else as the test's own user. `body` answers what went wrong, or
// "" when all held. Nothing when the child cannot give up root: the caller
// skips.
inline std::optional<std::string> as_unprivileged_user(const std::function<std::string()>& body) {
  return in_child(
      [] {
        if (::geteuid() != 0) return true;
        const struct passwd* nobody = ::getpwnam("nobody");
        if (!nobody || nobody->pw_uid == 0) return false;
        return ::setgroups(0, nullptr) == 0 &&
               ::setresgid(nobody->pw_gid, nobody->pw_gid, nobody->pw_gid) == 0 &&
               ::setresuid(nobody->pw_uid, nobody->pw_uid, nobody->pw_uid) == 0 && ::geteuid() != 0;
      },
      body);
}

}  // namespace tw::test
