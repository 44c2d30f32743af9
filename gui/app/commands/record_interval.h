// The record interval setting as the desktop program writes it: the value of
// min_interval_sec in the [record] table of config.toml, edited in the text
// so that every other line, comment and blank stays as it was.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tw::gui {

// `text` with min_interval_sec of its `record` table set to `sec`: an existing
// value is replaced where it stands, a missing key is added after the table's
// last key, and a document without `record` gains a top-level
// `record = { min_interval_sec = N }` ahead of its first table header. The
// result is parsed again and must equal the old document with only that
// value set. Fails with "config.toml 解析失败: {}" on text that does not parse,
// and when `record` is not a table or the edit cannot be made exactly.
Result<std::string> set_record_interval_text(std::string_view text, uint64_t sec);

// Reads `data_folder`/config.toml (the settings template when it does not
// exist), sets the value, creates the data folder when it is missing (mode
// 0700) and replaces the file through a rename. A file that exists but cannot
// be read, is not UTF-8 or does not parse is an error and is left alone.
Status write_record_interval(const std::filesystem::path& data_folder, uint64_t sec);

}  // namespace tw::gui
