// A folder held open by its descriptor: reached through it wherever the
// folder is moved, told apart from any folder put in its place, and seen
// deleted once no name leads to it.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/error.h"
#include "platform/files.h"
#include "platform/unique_fd.h"

namespace tw::platform {

// The folder through which this process reaches its own descriptors: "N" in
// it is the file open as descriptor N, wherever that file is now.
inline constexpr std::string_view kOwnDescriptors = "/proc/self/fd/";

// kOwnDescriptors and `fd`.
std::filesystem::path descriptor_path(int fd);

class OpenFolder {
 public:
  // Opens the folder `path` (links followed). The error is the system's:
  // no such folder, not a folder, no access.
  static Result<OpenFolder> open(const std::filesystem::path& path);

  OpenFolder(OpenFolder&&) noexcept = default;
  OpenFolder& operator=(OpenFolder&&) = delete;
  OpenFolder(const OpenFolder&) = delete;
  ~OpenFolder() = default;

  int fd() const { return fd_.get(); }
  // Its device and inode, as opened; no other file has them while it is
  // held open.
  const FileInfo& info() const { return info_; }

  // A path that reaches this very folder through its descriptor, wherever it
  // has been moved since, for this process only ("/proc/self/fd/N"): nothing
  // written through it lands in a folder put in its place, and nothing can
  // be made in it once it is deleted. Opening a folder below it, as a
  // child's working folder is, reaches the one inside this folder too.
  std::filesystem::path reach() const;

  // Whether the folder at `path` (links followed) is this one: false once
  // this one was moved away or deleted, whether or not another was put in
  // its place. The error means `path` could not be looked at (no access).
  Result<bool> is_at(const std::filesystem::path& path) const;
  // True once the folder is deleted: no name leads to it any more.
  bool deleted() const;
  // Whether anything stands at `name` inside it (a link is not followed).
  bool holds(const char* name) const;

 private:
  OpenFolder(UniqueFd fd, FileInfo info) : fd_(std::move(fd)), info_(info) {}
  UniqueFd fd_;
  FileInfo info_;
};

}  // namespace tw::platform
