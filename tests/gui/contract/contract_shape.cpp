/*
 * Reads the command contract JSON once and answers questions about it: which commands it names,
 * each command's arguments and the type its reply must have. Types are written in a small
 * language: a string names a primitive or an entry under "types", and an object holds one of the
 * keys "array", "union", "enum" or "object". A field or argument key ending in '?' may be absent.
 * mismatch walks a value and its type together, recursing with a growing location such as
 * "[0].name", and stops at the first difference it finds.
 */
#include "contract/contract_shape.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace tw::gui::test {
namespace {

// A field name and whether it may be absent ("name?").
std::pair<std::string, bool> field_of(const std::string& key) {
  // Strips one trailing '?' and marks the field optional, so "note?" gives {"note", true} and
  // "note" gives {"note", false}.
  if (key.ends_with('?')) return {key.substr(0, key.size() - 1), true};
  return {key, false};
}

}  // namespace

// Parsing with exceptions off yields a discarded value for bad or missing text. That value is not
// an object, so the EXPECT fails the test but a contract is still returned. Later at() calls on it
// then throw.
CommandContract CommandContract::load() {
  std::ifstream in(TARNWICK_CONTRACT);
  std::stringstream text;
  text << in.rdbuf();
  CommandContract contract;
  contract.doc_ = json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
  EXPECT_TRUE(contract.doc_.is_object()) << "unreadable: " << TARNWICK_CONTRACT;
  return contract;
}

std::vector<std::string> CommandContract::command_names() const {
  std::vector<std::string> names;
  for (const auto& [name, spec] : doc_.at("commands").items()) names.push_back(name);
  return names;
}

// An argument's type is kept as raw JSON, so callers such as sample_of can read unions themselves.
std::vector<ContractArg> CommandContract::args_of(const std::string& command) const {
  std::vector<ContractArg> args;
  for (const auto& [key, type] : doc_.at("commands").at(command).at("args").items()) {
    auto [name, optional] = field_of(key);
    args.push_back({name, type, optional});
  }
  return args;
}

const json& CommandContract::reply_of(const std::string& command) const {
  return doc_.at("commands").at(command).at("reply");
}

std::optional<std::string> CommandContract::mismatch(const json& value, const json& type,
                                                     const std::string& where) const {
  // Every message begins with its location, or "reply" at the top level, and ends with the whole
  // offending value dumped.
  auto differs = [&](const std::string& how) {
    return std::optional<std::string>((where.empty() ? "reply" : where) + ": " + how + " in " +
                                      value.dump());
  };
  if (type.is_string()) {
    const std::string& name = type.get_ref<const std::string&>();
    if (name == "string") return value.is_string() ? std::nullopt : differs("not a string");
    if (name == "number") return value.is_number() ? std::nullopt : differs("not a number");
    if (name == "boolean") return value.is_boolean() ? std::nullopt : differs("not a boolean");
    if (name == "null") return value.is_null() ? std::nullopt : differs("not null");
    // A name that is neither a primitive nor in "types" is reported as a mismatch, so a typo in
    // the contract cannot make a reply pass.
    if (!doc_.at("types").contains(name)) return differs("unknown type " + name);
    return mismatch(value, doc_.at("types").at(name), where);
  }
  // Each element is checked against the one element type, and its index is appended to the
  // location. An empty array always matches.
  if (type.contains("array")) {
    if (!value.is_array()) return differs("not an array");
    for (size_t i = 0; i < value.size(); ++i) {
      if (auto m = mismatch(value[i], type["array"], where + "[" + std::to_string(i) + "]")) {
        return m;
      }
    }
    return std::nullopt;
  }
  // A union matches as soon as any member matches, tried in order. Only when all fail is the whole
  // union listed in the message.
  if (type.contains("union")) {
    for (const json& member : type["union"]) {
      if (!mismatch(value, member, where)) return std::nullopt;
    }
    return differs("none of " + type["union"].dump());
  }
  // Enum members are compared by JSON equality, so 1 and "1" are different members.
  if (type.contains("enum")) {
    for (const json& member : type["enum"]) {
      if (value == member) return std::nullopt;
    }
    return differs("none of " + type["enum"].dump());
  }
  // Any other type is taken as an object description; at("object") throws if the key is missing.
  if (!value.is_object()) return differs("not an object");
  const json& fields = type.at("object");
  std::vector<std::string> known;
  for (const auto& [key, field_type] : fields.items()) {
    auto [name, optional] = field_of(key);
    known.push_back(name);
    // A present optional field is still checked against its type. With {"name?":"string"}, the
    // value {"name":null} fails with ".name: not a string" unless the type is a union that
    // includes null.
    if (!value.contains(name)) {
      if (optional) continue;
      return differs("missing " + name);
    }
    if (auto m = mismatch(value[name], field_type, where + "." + name)) return m;
  }
  // A second pass rejects any field the type does not list, so an object must have exactly the
  // described fields.
  for (const auto& [name, field] : value.items()) {
    if (std::find(known.begin(), known.end(), name) == known.end()) {
      return differs("unexpected field " + name);
    }
  }
  return std::nullopt;
}

}  // namespace tw::gui::test
