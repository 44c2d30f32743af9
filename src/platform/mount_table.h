// The mounts this process sees (/proc/self/mountinfo): where each file
// system, or a part of it, appears. A bind mount shows a folder under a
// second name that no link resolves, and only the mount table tells it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/unique_fd.h"

namespace tw::platform {

struct Mount {
  uint64_t device = 0;                // as stat reports it for files there
  std::filesystem::path root;         // the folder of the file system shown
  std::filesystem::path mount_point;  // where it is shown
};

// Every mount, in the order the kernel lists them (a later one over an
// earlier at the same place).
Result<std::vector<Mount>> read_mount_table();

// Tells when the mount table has changed, with one system call.
class MountTableWatch {
 public:
  // Nothing to watch when the table cannot be opened.
  static std::unique_ptr<MountTableWatch> open();
  ~MountTableWatch() = default;
  MountTableWatch(const MountTableWatch&) = delete;
  MountTableWatch& operator=(const MountTableWatch&) = delete;

  // True when a mount or unmount happened since the last call (or since
  // opening, at the first call).
  bool changed();

 private:
  explicit MountTableWatch(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

}  // namespace tw::platform
