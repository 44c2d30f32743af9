// The command contract (gui/contract/commands.json) read back, and whether a
// JSON value has the shape one of its types describes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/support/json_file.h"

namespace tw::gui::test {

struct ContractArg {
  std::string name;
  json type;
  bool optional = false;
};

class CommandContract {
 public:
  // The contract file of the source tree; fails the test when unreadable.
  static CommandContract load();

  std::vector<std::string> command_names() const;
  std::vector<ContractArg> args_of(const std::string& command) const;
  const json& reply_of(const std::string& command) const;

  // Nothing when `value` has the shape of `type`; else where and how it
  // differs ("[0].versions: missing"). An object has exactly its fields.
  std::optional<std::string> mismatch(const json& value, const json& type,
                                      const std::string& where = "") const;

 private:
  json doc_;
};

}  // namespace tw::gui::test
