// A user's document given new content where it stands: the bytes go into the
// file itself, so that it keeps its inode and with it its owner, group, mode,
// hard links and name, in any folder where the user may write the file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "base/error.h"
#include "platform/files.h"
#include "platform/unique_fd.h"

namespace tw::platform {

class DocumentFile {
 public:
  // The regular file at `path`, open for writing; a link at `path` itself is
  // refused. Created (mode 0666 less the umask) when nothing has that name,
  // which created() then says.
  static Result<DocumentFile> open(const std::filesystem::path& path);

  DocumentFile(DocumentFile&&) noexcept = default;
  DocumentFile& operator=(DocumentFile&&) = delete;
  DocumentFile(const DocumentFile&) = delete;
  ~DocumentFile() = default;

  Result<FileInfo> info() const { return open_file_info(fd_.get()); }
  bool created() const { return created_; }

  // Makes room on the disk for `size` bytes before the first one is written,
  // so that a full disk is found while the document is still untouched. A
  // file system that cannot reserve space is not asked.
  Status reserve(uint64_t size);
  // Writes `bytes` from the start, cuts the file to their length and brings
  // it to the disk.
  Status replace(std::string_view bytes);

 private:
  DocumentFile(UniqueFd fd, bool created) : fd_(std::move(fd)), created_(created) {}
  UniqueFd fd_;
  bool created_ = false;
};

}  // namespace tw::platform
