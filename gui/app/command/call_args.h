// The arguments of one command call: one JSON object, looked up by key, each
// value checked for its JSON type. A missing or mistyped argument refuses the
// call before the command runs, with the shell's own texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "core/support/json_file.h"

namespace tw::gui {

class CallArgs {
 public:
  // `args_json` is the call's argument text; anything but a JSON object
  // counts as an object without keys.
  CallArgs(std::string_view command, std::string_view args_json);

  // Each fails with the refusal text "invalid args `KEY` for command `CMD`:
  // REASON". Text never holds a NUL: the system would read a path, a key or
  // a program argument only up to it, and act on another name.
  Result<std::string> text(std::string_view key) const;
  // Text naming a version, which never begins with "-" (white space before
  // it ignored): Fossil would read it as an option.
  Result<std::string> version_id(std::string_view key) const;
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
  Error wrong_value(std::string_view key, const json& found, std::string_view expected) const;
  // The string under `key`, refused when it holds a NUL.
  Result<std::string> checked_text(std::string_view key, const json& value) const;

  std::string command_;
  json args_;
};

// How the JSON reader names a value it did not expect: "string \"x\"",
// "integer `5`", "floating point `1.5`", "boolean `true`", "null",
// "sequence", "map".
std::string unexpected_value(const json& value);

}  // namespace tw::gui
