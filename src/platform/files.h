// Files and folders as the core uses them: metadata with nanoseconds, whole
// reads, whole replacements through a temporary file, exclusive creation.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/unique_fd.h"

namespace tw::platform {

namespace fs = std::filesystem;

class FileReader;

enum class FileKind { regular, directory, symlink, other };

struct FileInfo {
  FileKind kind = FileKind::other;
  uint64_t size = 0;
  int64_t mtime_s = 0;
  uint32_t mtime_ns = 0;
  // Which file this is: a replacement through a rename is another inode.
  uint64_t device = 0;
  uint64_t inode = 0;
  // The user who owns it, and its group.
  uint32_t owner = 0;
  uint32_t group = 0;
  // How many names it has (hard links).
  uint64_t links = 0;
  // Its permission bits (07777 of st_mode).
  unsigned mode = 0;
};

// The effective user of this process: the owner of the files it creates.
uint32_t own_user();
// The login name of user `uid`, or its number when it has none.
std::string user_name(uint32_t uid);

// Metadata of `path`, following links.
Result<FileInfo> file_info(const fs::path& path);
// The same, or nothing when no file has that name (ENOENT); other failures
// (no permission to a folder on the way, a file in place of one) are errors.
Result<std::optional<FileInfo>> file_info_unless_missing(const fs::path& path);
// Metadata of the open file `fd`.
Result<FileInfo> open_file_info(int fd);

// Writes all of `bytes` into the open file `fd` from `offset` on, whatever
// the file's position.
Status write_all_at(int fd, uint64_t offset, std::string_view bytes);
// The bytes of the open regular file `fd` from its start, whatever its
// position; at most `max_bytes`.
Result<std::string> read_all_at(int fd, size_t max_bytes = SIZE_MAX);
// Metadata of `path` itself (a link is reported as a link).
Result<FileInfo> link_info(const fs::path& path);
// True when the metadata of `path` can be read.
bool exists(const fs::path& path);

// Whether a file is reached through a symbolic link at its own name. The data
// folder's own files refuse one, so that a planted link never makes us read or
// write another file: the error then is "{path} 是符号链接".
enum class Links { follow, refuse };

// The regular file `path`, open for reading: anything else (a FIFO, a
// device, a folder) is the error "不是普通文件", found without blocking.
Result<UniqueFd> open_regular_file(const fs::path& path, Links links = Links::follow);

// Reads regular files only: anything else (a FIFO, a device, a folder) is the
// error "不是普通文件", found without blocking.
Result<std::string> read_file(const fs::path& path, Links links = Links::follow);
// The file's bytes, or nothing when it does not exist; an error when it
// cannot be opened for any other reason (access denied, a loop of links), is
// not a regular file, or reading it fails.
Result<std::optional<std::string>> read_file_unless_missing(const fs::path& path,
                                                            Links links = Links::follow);
// At most `max_bytes` bytes from the start of the file.
Result<std::string> read_file_prefix(const fs::path& path, size_t max_bytes,
                                     Links links = Links::follow);

// The bytes of `path` from the first occurrence of `start` through the first
// occurrence of `end` after it, found with one small buffer however large the
// file; nothing when either is missing (or the file cannot be opened).
Result<std::optional<std::string>> find_span(const fs::path& path, std::string_view start,
                                             std::string_view end);

// Asked before a write makes the file it found missing: its error leaves the
// file missing and is returned. Without one, a missing file is made at once.
// A writer into a folder that may be deleted under it (`rm -rf`) makes again
// nothing the deletion took, which would leave that folder behind.
using CreateCheck = std::function<Status()>;

// Appends `bytes` to `path` with one write (the file is created when missing,
// its folder never).
Status append_file(const fs::path& path, std::string_view bytes, Links links = Links::follow,
                   const CreateCheck& may_create = {});

// Replaces the whole content of `path` in place (created when missing).
Status write_file(const fs::path& path, std::string_view bytes, Links links = Links::follow);

// write_file for a small file rewritten at every recording: the bytes go over
// the old ones and the file is then cut to their length. Emptying a file
// first would free its blocks and, on ext4, force the new ones to the disk
// at close; a regular file rewritten this way costs neither.
Status overwrite_file(const fs::path& path, std::string_view bytes, Links links = Links::follow,
                      const CreateCheck& may_create = {});

// Whether a replacement is on the disk before it takes the old file's place.
// A file that means nothing after a crash (a heartbeat) needs not wait for
// the disk.
enum class Flush { to_disk, no };

// A replacement of a file that nobody sees until commit(): the bytes go to a
// temporary file in the same folder, which commit() renames over the target.
// Dropped without commit(), the temporary file is removed. The temporary
// file's name carries its writer's process identity, so that the leftovers
// of writers that were killed are removed by the next writer of the same
// target, and those of live writers never are.
class AtomicFile {
 public:
  static Result<AtomicFile> open(const fs::path& target);
  AtomicFile(AtomicFile&& other) noexcept;
  AtomicFile& operator=(AtomicFile&&) = delete;
  AtomicFile(const AtomicFile&) = delete;
  ~AtomicFile();

  Status write(std::string_view bytes);
  // Gives the file permission bits `mode` (by default those that the
  // creation mode 0644 and the umask leave).
  Status set_mode(unsigned mode);
  // Appends `length` bytes of `from` from `offset` on, copied by the kernel;
  // fails when `from` ends before.
  Status write_from(const FileReader& from, uint64_t offset, uint64_t length);
  // The temporary file, open for writing until commit() (for its metadata
  // and notes).
  int fd() const { return fd_.get(); }
  // Flushes (unless told not to), closes and renames into place.
  // `last_check`, when given, is asked right before the rename; its error
  // leaves the target untouched.
  Status commit(const std::function<Status()>& last_check = {}, Flush flush = Flush::to_disk);

 private:
  AtomicFile(fs::path target, fs::path temp, UniqueFd fd);
  fs::path target_;
  fs::path temp_;
  UniqueFd fd_;
};

// How the temporary files of writers of `target` are named: a dot, the
// target's name and ".tmp-" (then the writer's pid, start time and a random
// part, each after the first joined by "-").
std::string atomic_temp_prefix(const fs::path& target);

// Removes the temporary files of writers of `target` that are gone: named with
// a process identity that no longer runs, or, in the older form without one,
// untouched for an hour. Failures are ignored.
void remove_dead_writers_temps(const fs::path& target);

// write_file, but through an AtomicFile (`last_check` and `flush` as for
// commit()).
Status write_file_atomic(const fs::path& path, std::string_view bytes,
                         const std::function<Status()>& last_check = {},
                         Flush flush = Flush::to_disk);

enum class CreateOutcome { created, already_exists };
// Creates `path` only when nothing of that name exists, with `bytes` as its
// content and `mode`. The file appears with its whole content at once (it is
// written under another name and linked into place), so nobody ever finds it
// empty or half written.
Result<CreateOutcome> create_exclusive(const fs::path& path, std::string_view bytes,
                                       unsigned mode = 0600);

Status remove_file(const fs::path& path);
// Whether this process may write the file `path` (its permissions, a file
// system mounted writable).
bool may_write(const fs::path& path);

// Removes `path` and, when it is a folder, everything below it; links are
// removed, never followed. A missing `path` is no error.
Status remove_tree(const fs::path& path);
Status rename_path(const fs::path& from, const fs::path& to);
// A second name `to` for the file `from`; fails when `to` exists.
Status hard_link(const fs::path& from, const fs::path& to);

Status set_mtime(const fs::path& path, int64_t seconds, uint32_t nanoseconds);

// Creates `path` and its missing parents; the last folder gets `mode`.
// Returns whether `path` itself was created.
Result<bool> make_dirs(const fs::path& path, unsigned mode = 0777);

// The path with every link, "." and ".." resolved; fails when it does not exist.
Result<fs::path> canonical(const fs::path& path);

// `bytes` random bytes from the kernel, as lowercase hexadecimal.
std::string random_hex(size_t bytes);

}  // namespace tw::platform
