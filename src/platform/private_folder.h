// A folder that only this user can enter, for a file that nobody else may
// change between its writing and its use (a downloaded program before it
// runs).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/unique_fd.h"

namespace tw::platform {

// ${TMPDIR:-/tmp}/PREFIX-UID (TMPDIR counts when it is an absolute path).
std::filesystem::path user_temp_folder(std::string_view prefix);

// A file open for writing; closed when dropped.
class WritableFile {
 public:
  explicit WritableFile(UniqueFd fd) : fd_(std::move(fd)) {}
  WritableFile(WritableFile&& other) noexcept = default;
  WritableFile& operator=(WritableFile&&) = delete;
  WritableFile(const WritableFile&) = delete;
  ~WritableFile() = default;

  // Writes all of `bytes`; the error is the system's.
  Status write(std::string_view bytes);
  Status close();

 private:
  UniqueFd fd_;
};

class PrivateFolder {
 public:
  // Opens `path`, created with mode 0700 when missing. Refused when `path`
  // is a link, not a folder, or owned by another user; group and other
  // rights on our own folder are taken away.
  static Result<PrivateFolder> open(const std::filesystem::path& path);
  PrivateFolder(PrivateFolder&& other) noexcept = default;
  PrivateFolder& operator=(PrivateFolder&&) = delete;
  PrivateFolder(const PrivateFolder&) = delete;
  ~PrivateFolder() = default;

  const std::filesystem::path& path() const { return path_; }

  // Creates `name` in the folder as a new file with `mode`: an entry of that
  // name is removed first, so nobody else holds the file open, and no link
  // is followed. The error is the system's.
  Result<WritableFile> create_file(const std::string& name, unsigned mode) const;
  // Gives the regular file `name` of the folder the rights `mode`, never
  // through a link. The error is the system's.
  Status set_file_mode(const std::string& name, unsigned mode) const;
  // Removes the entry `name` of the folder.
  Status remove_file(const std::string& name) const;

 private:
  PrivateFolder(std::filesystem::path path, UniqueFd fd)
      : path_(std::move(path)), fd_(std::move(fd)) {}
  std::filesystem::path path_;
  UniqueFd fd_;
};

}  // namespace tw::platform
