// A document given new content the way careful editors save one: the bytes go
// to a new file of our own beside it, which takes the document's owner,
// group, extended attributes and mode first, is written whole and brought to
// the disk, and is then renamed over it. A crash or a full disk leaves the
// old text or the new one, never part of either, and nobody ever reads half
// of it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/files.h"
#include "platform/unique_fd.h"

namespace tw::platform {

// How the new file took the document's place.
enum class Placement {
  // The two names were swapped in one step: what stood at the document's
  // name is now under the new file's own, until remove() (open_displaced()).
  exchanged,
  // The file system swaps no names: the new file was renamed over the
  // document, whose file is gone but for the descriptors still open on it.
  renamed,
};

class ReplacementFile {
 public:
  // A new, empty file in `folder` named `prefix` and twelve random hex
  // digits, short and created exclusively (so the document's name, however
  // long, never limits it), with `mode` less the umask.
  static Result<ReplacementFile> create(const std::filesystem::path& folder,
                                        std::string_view prefix, unsigned mode);

  ReplacementFile(ReplacementFile&& other) noexcept = default;
  ReplacementFile& operator=(ReplacementFile&&) = delete;
  ReplacementFile(const ReplacementFile&) = delete;
  // Removes the file's name unless it took the document's place.
  ~ReplacementFile() { remove(); }

  // Writes all of `bytes`; placing the file brings them to the disk.
  Status write(std::string_view bytes);
  // After write(): the mode taken from the document (take_attributes_of)
  // again, set-id bits included, which a write by a process without the
  // right to keep them clears. An error when it cannot be given back.
  Status keep_taken_mode();
  // Gives the file the owner, group, extended attributes (ACLs among them)
  // and mode of the open document `doc`: before its text, so that a file
  // left by a killed restore is the document's owner's to read. An error
  // when any of them cannot be given: a rename would then change the
  // document.
  Status take_attributes_of(int doc);

  // Brings the file to the disk and puts it in the place of `name` (in the
  // same folder), then brings the folder to the disk. Fails with the system's errno value (EPERM
  // or EACCES in a folder that refuses the rename) and the document as it
  // was.
  Result<Placement> place_over(const std::string& name);
  // Puts the file at `name` where nothing stands; fails with EEXIST when
  // something came to stand there meanwhile.
  Status place_new(const std::string& name);

  // After an exchange: what stood at the document's name, open for reading.
  // An error when it is no regular file.
  Result<UniqueFd> open_displaced() const;

  // Removes the file's own name: before it was placed, the new file; after
  // an exchange, what it displaced. Only while the name still holds that
  // regular file; never anything else.
  void remove() noexcept;
  // Leaves the file under its own name for good (brought to the disk when
  // it is still the new one).
  void keep() noexcept;
  // The file's own name, in its folder.
  std::filesystem::path path() const { return folder_path_ / name_; }

 private:
  ReplacementFile(std::filesystem::path folder_path, UniqueFd folder, std::string name, UniqueFd fd,
                  FileInfo info)
      : folder_path_(std::move(folder_path)),
        folder_(std::move(folder)),
        name_(std::move(name)),
        fd_(std::move(fd)),
        own_(info) {}

  std::filesystem::path folder_path_;
  UniqueFd folder_;
  std::string name_;
  UniqueFd fd_;
  // The file the name is to be removed with: the new one, or what an
  // exchange displaced. Nothing to remove once renamed into place.
  FileInfo own_;
  bool named_ = true;
  bool placed_ = false;
  // The mode taken from the document, once taken.
  std::optional<unsigned> mode_;
};

}  // namespace tw::platform
