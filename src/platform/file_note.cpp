/*
 * Stores and reads short notes as extended attributes of an open descriptor, each name prefixed
 * with "user.tarnwick.".
 */
#include "platform/file_note.h"

#include <sys/xattr.h>

#include <cerrno>

namespace tw::platform {
namespace {

std::string attribute_name(std::string_view name) {
  return "user.tarnwick." + std::string(name);
}

}  // namespace

Status set_file_note(int fd, std::string_view name, std::string_view value) {
  if (::fsetxattr(fd, attribute_name(name).c_str(), value.data(), value.size(), 0) != 0) {
    return Error::from_errno(errno);
  }
  return ok();
}

std::optional<std::string> file_note(int fd, std::string_view name) {
  // Notes are short: anything longer is not one of ours.
  char buffer[256];
  // A value longer than 256 bytes makes the call fail, which then reads as no note, the same as a
  // missing attribute.
  const ssize_t n = ::fgetxattr(fd, attribute_name(name).c_str(), buffer, sizeof buffer);
  if (n < 0) return std::nullopt;
  return std::string(buffer, static_cast<size_t>(n));
}

}  // namespace tw::platform
