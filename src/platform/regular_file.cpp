#include "platform/regular_file.h"

#include <fmt/format.h>

#include "platform/files.h"

namespace tw::platform {

Result<std::string> read_regular_file(const std::filesystem::path& path, uint64_t max_bytes) {
  // One byte past the limit tells a file at the limit from a larger one,
  // also one that grows while it is read.
  auto bytes = read_file_prefix(path, static_cast<size_t>(max_bytes) + 1);
  if (!bytes) return bytes;
  if (bytes->size() > max_bytes)
    return Error(fmt::format("文件超过 {}MB 读取上限", max_bytes >> 20));
  return bytes;
}

}  // namespace tw::platform
