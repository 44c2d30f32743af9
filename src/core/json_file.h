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

using ordered_json = nlohmann::ordered_json;

// Parses exactly one JSON value surrounded by optional whitespace. The error
// is the reader's own text.
Result<ordered_json> parse_json_strict(std::string_view text);

// The file's value, or nothing when the file cannot be opened. Reading or
// parsing failures are errors.
Result<std::optional<ordered_json>> load_json_file(const std::filesystem::path& path);

// Two-space pretty form without a line end after the last bracket; fails on
// text that is not UTF-8.
Result<std::string> to_pretty_json(const ordered_json& value);

// Integer kinds as the files define them; a float such as 1.0 is none.
std::optional<uint64_t> json_u64(const ordered_json& v);
std::optional<uint32_t> json_u32(const ordered_json& v);
std::optional<int64_t> json_i64(const ordered_json& v);

}  // namespace tw
