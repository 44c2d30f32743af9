#include "core/fossil/repository_mark.h"

#include <fmt/format.h>

#include <cstdint>
#include <string_view>

#include "platform/files.h"

namespace tw {
namespace {

constexpr std::string_view kMagic{"SQLite format 3\0", 16};
constexpr size_t kHeaderBytes = 100;
// The file format's read and write versions: 1 for a rollback journal.
constexpr size_t kWriteVersion = 18;
constexpr size_t kReadVersion = 19;
constexpr size_t kChangeCounter = 24;

uint32_t big_endian_u32(std::string_view bytes, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

}  // namespace

std::optional<std::string> repository_mark(const std::filesystem::path& repo) {
  // A journal, hot or in use, means the file may hold a write not yet done.
  for (const char* suffix : {"-journal", "-wal"}) {
    if (platform::exists(std::filesystem::path(repo.native() + suffix))) return std::nullopt;
  }
  auto info = platform::file_info(repo);
  if (!info || info->kind != platform::FileKind::regular) return std::nullopt;
  auto header = platform::read_file_prefix(repo, kHeaderBytes);
  if (!header || header->size() < kHeaderBytes || !header->starts_with(kMagic) ||
      (*header)[kWriteVersion] != 1 || (*header)[kReadVersion] != 1) {
    return std::nullopt;
  }
  return fmt::format("{}:{}:{}:{}.{}:{}", info->device, info->inode, info->size, info->mtime_s,
                     info->mtime_ns, big_endian_u32(*header, kChangeCounter));
}

}  // namespace tw
