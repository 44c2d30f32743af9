/*
 * Holds one call's arguments, parsed once, and answers typed lookups by key. Each getter finds the
 * key, checks its JSON type, and returns either the value or an Error worded by refusal through
 * missing, wrong_type or wrong_value, with unexpected_value naming what was found. Text getters
 * also refuse NUL bytes through checked_text.
 */
#include "app/command/call_args.h"

#include <fmt/format.h>

#include "base/unicode_text.h"

namespace tw::gui {

// With exceptions off, malformed text parses to a discarded value, which is not an object, so
// every required getter then reports its key as missing.
CallArgs::CallArgs(std::string_view command, std::string_view args_json)
    : command_(command), args_(json::parse(args_json, nullptr, /*allow_exceptions=*/false)) {}

const json* CallArgs::find(std::string_view key) const {
  if (!args_.is_object()) return nullptr;
  auto it = args_.find(key);
  return it == args_.end() ? nullptr : &*it;
}

Error CallArgs::refusal(std::string_view key, std::string_view reason) const {
  return Error(fmt::format("invalid args `{}` for command `{}`: {}", key, command_, reason));
}

// The reason repeats the command and the key. For example, key "path" of command "open" gives
// "invalid args `path` for command `open`: command open missing required key path".
Error CallArgs::missing(std::string_view key) const {
  return refusal(key, fmt::format("command {} missing required key {}", command_, key));
}

Error CallArgs::wrong_type(std::string_view key, const json& found,
                           std::string_view expected) const {
  return refusal(key,
                 fmt::format("invalid type: {}, expected {}", unexpected_value(found), expected));
}

Error CallArgs::wrong_value(std::string_view key, const json& found,
                            std::string_view expected) const {
  return refusal(key,
                 fmt::format("invalid value: {}, expected {}", unexpected_value(found), expected));
}

// The value must already be a string, because get_ref throws for any other type; each caller
// checks is_string first.
Result<std::string> CallArgs::checked_text(std::string_view key, const json& value) const {
  const auto& s = value.get_ref<const std::string&>();
  if (s.find('\0') != std::string::npos) {
    return wrong_value(key, value, "a string without NUL characters");
  }
  return s;
}

Result<std::string> CallArgs::text(std::string_view key) const {
  const json* v = find(key);
  if (v == nullptr) return missing(key);
  if (!v->is_string()) return wrong_type(key, *v, "a string");
  return checked_text(key, *v);
}

Result<std::string> CallArgs::version_id(std::string_view key) const {
  auto id = text(key);
  if (!id) return id;
  // Trimming applies to this test only: " -x" is refused while "x-1" passes, and the id returned
  // keeps its white space.
  if (trim_white_space(*id).starts_with('-')) {
    return wrong_value(key, *find(key), "a version id not beginning with \"-\"");
  }
  return id;
}

Result<bool> CallArgs::boolean(std::string_view key) const {
  const json* v = find(key);
  if (v == nullptr) return missing(key);
  if (!v->is_boolean()) return wrong_type(key, *v, "a boolean");
  return v->get<bool>();
}

Result<uint64_t> CallArgs::u64(std::string_view key) const {
  const json* v = find(key);
  if (v == nullptr) return missing(key);
  // For example, 5 returns 5, -1 is a signed integer and is refused as a value, and 1.5 or "5"
  // fails as a wrong type.
  if (v->is_number_unsigned()) return v->get<uint64_t>();
  if (v->is_number_integer()) {
    // The reader keeps non-negative integers unsigned: this one is negative.
    return refusal(key, fmt::format("invalid value: {}, expected u64", unexpected_value(*v)));
  }
  return wrong_type(key, *v, "u64");
}

Result<std::optional<std::string>> CallArgs::optional_text(std::string_view key) const {
  const json* v = find(key);
  // A present null counts as absent, but any other non-string value, such as 3, is still refused.
  if (v == nullptr || v->is_null()) return std::optional<std::string>();
  if (!v->is_string()) return wrong_type(key, *v, "a string");
  TW_TRY_ASSIGN(auto s, checked_text(key, *v));
  return std::optional<std::string>(std::move(s));
}

std::string unexpected_value(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>());
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.dump());
    case json::value_t::number_float:
      return fmt::format("floating point `{}`", value.dump());
    case json::value_t::string:
      // The reader's own escaping of the text it found.
      return fmt::format("string {}", value.dump(-1, ' ', false, json::error_handler_t::replace));
    case json::value_t::array:
      return "sequence";
    default:
      return "map";
  }
}

}  // namespace tw::gui
