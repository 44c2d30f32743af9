/*
 * The strict JSON layer for data files. check_json_text screens the raw bytes. parse_json_strict
 * parses with nlohmann while refusing duplicate member names. load_json_file combines reading and
 * parsing, with errors that tell missing, unreadable and damaged files apart. json_quote and the
 * integer helpers serve writers and entry readers that bypass nlohmann's generic dump and get.
 */
#include "core/support/json_file.h"

#include <fmt/format.h>

#include <cerrno>
#include <limits>
#include <set>
#include <stdexcept>
#include <vector>

#include "base/path_text.h"
#include "platform/files.h"

namespace tw {
namespace {

struct DuplicateMember : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace

Status check_json_text(std::string_view text) {
  // Only a mark in the first three bytes is refused.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") {
    return Error("byte-order mark is not allowed at line 1 column 1");
  }
  // The reader stops at a NUL byte as if the input ended; JSON never holds one.
  if (size_t nul = text.find('\0'); nul != std::string_view::npos) {
    // The offset is the zero-based byte index of the first NUL.
    return Error("NUL byte is not allowed at offset " + std::to_string(nul));
  }
  return ok();
}

std::string json_quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          static const char digits[] = "0123456789abcdef";
          out += "\\u00";
          out += digits[c >> 4];
          out += digits[c & 0xF];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

Result<json> parse_json_strict(std::string_view text) {
  TW_TRY(check_json_text(text));
  // One set of member names per open object, to refuse repeated members.
  std::vector<std::set<std::string>> open_objects;
  // The parser reports each object start, key and object end. A stack of name sets, one per open
  // object, lets a nested object reuse names its parent already holds.
  auto callback = [&](int, json::parse_event_t event, json& parsed) {
    using E = json::parse_event_t;
    if (event == E::object_start) {
      open_objects.emplace_back();
    } else if (event == E::object_end) {
      if (!open_objects.empty()) open_objects.pop_back();
    } else if (event == E::key && !open_objects.empty()) {
      const std::string& name = parsed.get_ref<const std::string&>();
      if (!open_objects.back().insert(name).second) {
        // Throwing stops the parse at the first repeat, and the exception is turned into an error
        // below.
        throw DuplicateMember("duplicate field `" + name + "`");
      }
    }
    // Returning true keeps every parsed value.
    return true;
  };
  try {
    // Any text after the single value, other than whitespace, makes nlohmann throw a parse error.
    return json::parse(text.begin(), text.end(), callback);
  } catch (const DuplicateMember& e) {
    return Error(e.what());
  } catch (const nlohmann::json::exception& e) {
    return Error(e.what());
  }
}

Error unreadable_data_file(const std::filesystem::path& path, Error cause,
                           std::string_view broken) {
  // A folder opens, but reads as no JSON at all: the file is damaged, as any
  // other text that is no list would make it.
  if (auto info = platform::file_info(path); info && info->kind == platform::FileKind::directory) {
    // A folder gives EISDIR marked damaged with `broken`, instead of the generic read-failure
    // wording.
    return Error::from_errno(EISDIR).context(ErrorKind::damaged, std::string(broken));
  }
  return std::move(cause).context(
      fmt::format("读 {} 失败:{}", path_text(path.filename()), path_text(path)));
}

Result<std::optional<json>> load_json_file(const std::filesystem::path& path,
                                           std::string_view broken) {
  auto text = platform::read_file_unless_missing(path);
  if (!text) return unreadable_data_file(path, std::move(text).error(), broken);
  // Only a missing file yields an empty optional; every other read failure is an error.
  if (!*text) return std::optional<json>();
  auto value = parse_json_strict(**text);
  if (!value) return std::move(value).error().context(ErrorKind::damaged, std::string(broken));
  return std::optional<json>(std::move(*value));
}

Result<std::string> to_pretty_json(const ordered_json& value) {
  try {
    // dump throws on text that is not valid UTF-8, and that is caught and returned as an error.
    return value.dump(2);
  } catch (const nlohmann::json::exception& e) {
    return Error(e.what());
  }
}

std::optional<uint64_t> json_u64(const json& v) {
  // nlohmann stores non-negative integers as unsigned, so 5 passes while -5 and 5.0 do not.
  if (!v.is_number_unsigned()) return std::nullopt;
  return v.get<uint64_t>();
}

std::optional<uint32_t> json_u32(const json& v) {
  auto n = json_u64(v);
  // 4294967296 and above are refused rather than truncated.
  if (!n || *n > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  return static_cast<uint32_t>(*n);
}

std::optional<int64_t> json_i64(const json& v) {
  // Checked first because non-negative integers are stored as unsigned; values above the int64
  // maximum are refused, and negatives come through is_number_integer.
  if (v.is_number_unsigned()) {
    const uint64_t n = v.get<uint64_t>();
    if (n > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return static_cast<int64_t>(n);
  }
  if (v.is_number_integer()) return v.get<int64_t>();
  return std::nullopt;
}

}  // namespace tw
