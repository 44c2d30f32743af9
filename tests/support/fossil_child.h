// The Fossil child a writer runs at this moment, read from /proc, for the
// tests that stop or kill a writer while Fossil works for it.
#pragma once

#include <sys/types.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "support/test_support.h"

namespace tw::test {

struct FossilChild {
  pid_t pid = -1;
  std::string subcommand;
};

// The Fossil child that `parent` runs now, if any.
inline std::optional<FossilChild> fossil_child_of(pid_t parent) {
  const std::string task = "/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent);
  std::string children;
  try {
    children = read_text(task + "/children");
  } catch (...) {
    return std::nullopt;
  }
  const pid_t child = static_cast<pid_t>(std::atol(children.c_str()));
  if (child <= 0) return std::nullopt;
  std::string cmdline;
  try {
    cmdline = read_text("/proc/" + std::to_string(child) + "/cmdline");
  } catch (...) {
    return std::nullopt;
  }
  // argv[0] is the program, argv[1] the Fossil subcommand.
  const size_t first = cmdline.find('\0');
  if (first == std::string::npos ||
      std::filesystem::path(cmdline.substr(0, first)).filename() != "fossil") {
    return std::nullopt;
  }
  const size_t second = cmdline.find('\0', first + 1);
  return FossilChild{child, cmdline.substr(first + 1, second - first - 1)};
}

}  // namespace tw::test
