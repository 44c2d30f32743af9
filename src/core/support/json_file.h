// The JSON form shared by the list and cache files: a strict reader (no
// byte-order mark, no repeated member) and the two-space pretty writer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tw {

// Values as read: member order means nothing to any reader, and a sorted map
// keeps reading a large object linear-logarithmic.
using json = nlohmann::json;
// Values as written: members in the order the writer put them.
using ordered_json = nlohmann::ordered_json;

// Refuses what the JSON reader would mishandle: a byte-order mark, and a NUL
// byte (the reader takes it for the end of the input).
Status check_json_text(std::string_view text);

// `text` as a JSON string: quoted, with the escapes JSON requires and
// everything else (UTF-8 included) as it is.
std::string json_quote(std::string_view text);

// Parses exactly one JSON value surrounded by optional whitespace. The error
// is the reader's own text.
Result<json> parse_json_strict(std::string_view text);

// A data-folder file that exists but cannot be read (access denied, a loop of
// links): "读 {name} 失败:{path}" around `cause`. Only a missing file counts
// as empty; a list read as empty after such a failure would be written back
// without the entries it could not read. A folder in its place opens but
// holds no JSON: `broken` (the file's message for a damaged file) around
// "Is a directory", a damaged error.
Error unreadable_data_file(const std::filesystem::path& path, Error cause, std::string_view broken);

// The file's value, or nothing when the file does not exist. A file that
// cannot be read fails as unreadable_data_file; one that does not parse,
// with `broken` around the reader's error, a damaged error.
Result<std::optional<json>> load_json_file(const std::filesystem::path& path,
                                           std::string_view broken);

// Two-space pretty form without a line end after the last bracket; fails on
// text that is not UTF-8.
Result<std::string> to_pretty_json(const ordered_json& value);

// The value, or null when there is none.
template <class T>
ordered_json json_or_null(const std::optional<T>& value) {
  return value ? ordered_json(*value) : ordered_json(nullptr);
}

// Integer kinds as the files define them; a float such as 1.0 is none.
std::optional<uint64_t> json_u64(const json& v);
std::optional<uint32_t> json_u32(const json& v);
std::optional<int64_t> json_i64(const json& v);

}  // namespace tw
