// Reading a file named by outside input: only a regular file, only up to a
// size limit. Opening never waits (a FIFO or a device would hold the reader
// forever or feed it without end).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/error.h"

namespace tw::platform {

// The whole content of `path` (links followed) when it is a regular file of
// at most `max_bytes` bytes. Fails with the system's error, "不是普通文件",
// or "文件超过 {}MB 读取上限" (also when the file grows past the limit while
// it is read).
Result<std::string> read_regular_file(const std::filesystem::path& path, uint64_t max_bytes);

// As read_regular_file, but nothing when no regular file is there: no such
// entry (or a folder on the way is gone) or something else in its place. A
// file that is there but cannot be read, or is over the limit, is an error.
Result<std::optional<std::string>> read_regular_file_if_present(const std::filesystem::path& path,
                                                                uint64_t max_bytes);

}  // namespace tw::platform
