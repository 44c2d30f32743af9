/*
 * Reads /proc/self/mountinfo whole into a string, splits it into lines, and keeps the device
 * number, root and mount point of each well-formed line, unescaping octal sequences in both paths.
 * MountTableWatch holds the same file open and polls it for POLLPRI, which the kernel raises after
 * a mount change.
 */
#include "platform/mount_table.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string_view>

namespace tw::platform {
namespace {

constexpr const char* kMountInfo = "/proc/self/mountinfo";

// Blanks, tabs, line breaks and backslashes in paths come as octal escapes.
std::string unescape(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (size_t i = 0; i < field.size(); ++i) {
    // Only a backslash followed by exactly three octal digits, the first 0-3 so the value fits one
    // byte, is decoded: \040 becomes a blank. Anything else is copied as it stands.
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
  // Read in small steps: the table is a few kilobytes, and the kernel gives
  // no size for it up front.
  UniqueFd fd(::open(kMountInfo, O_RDONLY | O_CLOEXEC));
  if (!fd) return Error::from_errno(errno);
  std::string text;
  char chunk[4096];
  while (true) {
    const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
    // An interrupted read is retried, and any other read error fails the whole table.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error::from_errno(errno);
    if (n == 0) break;
    text.append(chunk, static_cast<size_t>(n));
  }
  fd.reset();

  std::vector<Mount> mounts;
  std::string_view rest = text;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // The last line may lack its newline. An empty line yields no fields and is skipped below.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    // "ID PARENT MAJOR:MINOR ROOT MOUNT_POINT OPTIONS ..."
    std::string_view fields[5];
    size_t found = 0;
    while (found < 5 && !line.empty()) {
      const size_t blank = line.find(' ');
      fields[found++] = line.substr(0, blank);
      line = blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
    }
    // Lines with fewer than five fields, or with a device field that has no colon or has
    // non-numeric parts, are dropped rather than failing the read.
    if (found < 5) continue;
    const std::string_view numbers = fields[2];
    const size_t colon = numbers.find(':');
    if (colon == std::string_view::npos) continue;
    unsigned major = 0, minor = 0;
    const auto a = std::from_chars(numbers.data(), numbers.data() + colon, major);
    const auto b =
        std::from_chars(numbers.data() + colon + 1, numbers.data() + numbers.size(), minor);
    if (a.ec != std::errc() || b.ec != std::errc()) continue;
    // makedev packs major and minor the way stat reports st_dev, so a file's device compares
    // directly with this one.
    mounts.push_back(Mount{static_cast<uint64_t>(makedev(major, minor)), unescape(fields[3]),
                           unescape(fields[4])});
  }
  return mounts;
}

std::unique_ptr<MountTableWatch> MountTableWatch::open() {
  UniqueFd fd(::open(kMountInfo, O_RDONLY | O_CLOEXEC));
  if (!fd) return nullptr;
  return std::unique_ptr<MountTableWatch>(new MountTableWatch(std::move(fd)));
}

bool MountTableWatch::changed() {
  struct pollfd p = {fd_.get(), POLLPRI, 0};
  // The kernel flags every change once per open file, at the next poll.
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLPRI | POLLERR)) != 0;
}

}  // namespace tw::platform
