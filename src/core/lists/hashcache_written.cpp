#include "core/lists/hashcache_written.h"

#include <fmt/format.h>

#include "platform/file_note.h"

namespace tw {
namespace {

constexpr std::string_view kNote = "hashcache-written";

std::string stamp_of(const platform::FileInfo& info) {
  return fmt::format("{} {}.{:09}", info.size, info.mtime_s, info.mtime_ns);
}

}  // namespace

void note_hashcache_written(int fd) {
  // The time is read only now, after the last byte: and reading it makes the
  // kernel give the next change of the file a finer time of its own.
  auto info = platform::open_file_info(fd);
  if (!info) return;
  (void)platform::set_file_note(fd, kNote, stamp_of(*info));
}

Status write_hashcache_file(const std::filesystem::path& path, std::string_view text,
                            const std::function<Status()>& last_check) {
  TW_TRY_ASSIGN(auto out, platform::AtomicFile::open(path));
  TW_TRY(out.write(text));
  note_hashcache_written(out.fd());
  return out.commit(last_check);
}

bool hashcache_as_written(const platform::FileReader& in, const platform::FileInfo& info) {
  const auto note = platform::file_note(in.fd(), kNote);
  return note && *note == stamp_of(info);
}

}  // namespace tw
