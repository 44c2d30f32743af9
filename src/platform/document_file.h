// A user's document given new content in the file itself, where a rename
// would change the document (more than one name, an owner or group we cannot
// give a new file, a folder that refuses the rename). Room is made before
// the first byte; the file is only ever cut to shrink, never grown; what was
// written is read back. A crash during the write leaves it torn.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/files.h"
#include "platform/unique_fd.h"

namespace tw::platform {

class DocumentFile {
 public:
  // The regular file at `path`, open for reading and writing; a link at
  // `path` itself is refused, and nothing is created.
  static Result<DocumentFile> open(const std::filesystem::path& path);

  DocumentFile(DocumentFile&&) noexcept = default;
  DocumentFile& operator=(DocumentFile&&) = delete;
  DocumentFile(const DocumentFile&) = delete;
  ~DocumentFile() = default;

  int fd() const { return fd_.get(); }
  Result<FileInfo> info() const { return open_file_info(fd_.get()); }
  // The whole content as it stands now.
  Result<std::string> read() const { return read_all_at(fd_.get()); }

  // Makes sure the disk has room for `size` bytes before the first one is
  // written: reserved where the file system can (the file reads as before),
  // else looked up in its free space. A reservation that fails gives back
  // what it got.
  Status make_room(uint64_t size);
  // Frees what make_room() reserved past the file's end, by cutting the
  // file to its own length: after a failure that follows the reservation.
  void give_back_room();
  // Cuts the file to the length of `bytes` when it is longer, writes them
  // from the start and brings them to the disk. Writing after the cut, over
  // the whole length, leaves no gap of NUL bytes whatever another program
  // did to the length meanwhile.
  Status write_over(std::string_view bytes);
  // Moves the modification time on past `written` (the time the write left):
  // a recording that read the file while it was written then sees that it
  // changed. Waits out a file system that keeps whole seconds only.
  Status move_time_past(const FileInfo& written);

 private:
  explicit DocumentFile(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

}  // namespace tw::platform
