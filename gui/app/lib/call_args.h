// The arguments of one command call: one JSON object, looked up by key, each
// value checked for its JSON type. A missing or mistyped argument refuses the
// call before the command runs, with the shell's own texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "core/json_file.h"

namespace tw::gui {

class CallArgs {
 public:
  // `args_json` is the call's argument text; anything but a JSON object
  // counts as an object without keys.
  CallArgs(std::string_view command, std::string_view args_json);

  // Each fails with the refusal text "invalid args `KEY` for command `CMD`:
  // REASON".
  Result<std::string> text(std::string_view key) const;
  Result<bool> boolean(std::string_view key) const;
  Result<uint64_t> u64(std::string_view key) const;
  // Absent and null both give nothing.
  Result<std::optional<std::string>> optional_text(std::string_view key) const;

 private:
  // The value under `key`, or nothing when missing.
  const json* find(std::string_view key) const;
  Error refusal(std::string_view key, std::string_view reason) const;
  Error missing(std::string_view key) const;
  Error wrong_type(std::string_view key, const json& found, std::string_view expected) const;

  std::string command_;
  json args_;
};

// How the JSON reader names a value it did not expect: "string \"x\"",
// "integer `5`", "floating point `1.5`", "boolean `true`", "null",
// "sequence", "map".
std::string unexpected_value(const json& value);

}  // namespace tw::gui
