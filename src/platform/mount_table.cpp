#include "platform/mount_table.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <charconv>
#include <sstream>
#include <string_view>

#include "platform/files.h"

namespace tw::platform {
namespace {

constexpr const char* kMountInfo = "/proc/self/mountinfo";

// Blanks, tabs, line breaks and backslashes in paths come as octal escapes.
std::string unescape(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3') {
      int value = 0;
      const auto r = std::from_chars(field.data() + i + 1, field.data() + i + 4, value, 8);
      if (r.ec == std::errc() && r.ptr == field.data() + i + 4) {
        out += static_cast<char>(value);
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

}  // namespace

Result<std::vector<Mount>> read_mount_table() {
  auto text = read_file(kMountInfo);
  if (!text) return std::move(text).error();
  std::vector<Mount> mounts;
  std::istringstream lines(*text);
  for (std::string line; std::getline(lines, line);) {
    // "ID PARENT MAJOR:MINOR ROOT MOUNT_POINT OPTIONS ..."
    std::istringstream fields(line);
    std::string id, parent, numbers, root, point;
    if (!(fields >> id >> parent >> numbers >> root >> point)) continue;
    const size_t colon = numbers.find(':');
    if (colon == std::string::npos) continue;
    unsigned major = 0, minor = 0;
    const auto a = std::from_chars(numbers.data(), numbers.data() + colon, major);
    const auto b =
        std::from_chars(numbers.data() + colon + 1, numbers.data() + numbers.size(), minor);
    if (a.ec != std::errc() || b.ec != std::errc()) continue;
    mounts.push_back(
        Mount{static_cast<uint64_t>(makedev(major, minor)), unescape(root), unescape(point)});
  }
  return mounts;
}

std::unique_ptr<MountTableWatch> MountTableWatch::open() {
  const int fd = ::open(kMountInfo, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  return std::unique_ptr<MountTableWatch>(new MountTableWatch(fd));
}

MountTableWatch::~MountTableWatch() {
  ::close(fd_);
}

bool MountTableWatch::changed() {
  struct pollfd p = {fd_, POLLPRI, 0};
  // The kernel flags every change once per open file, at the next poll.
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLPRI | POLLERR)) != 0;
}

}  // namespace tw::platform
