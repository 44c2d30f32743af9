// The interactive choice of one version from a list of lines: an interface,
// so that restore can be driven by a test, and its terminal implementation.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "base/error.h"

namespace tw {

// What the user did with the list.
struct PickOutcome {
  enum class Kind { chosen, cancelled };

  Kind kind = Kind::cancelled;
  size_t index = 0;  // the chosen line, for Kind::chosen

  static PickOutcome chosen(size_t index) { return {Kind::chosen, index}; }
  static PickOutcome cancelled() { return {Kind::cancelled, 0}; }
  bool operator==(const PickOutcome&) const = default;
};

class VersionPicker {
 public:
  virtual ~VersionPicker() = default;
  // Shows `prompt` and `lines` and waits for a choice or a cancel.
  virtual Result<PickOutcome> pick(const std::string& prompt,
                                   const std::vector<std::string>& lines) = 0;
};

// The list on the controlling terminal (/dev/tty).
class TerminalVersionPicker final : public VersionPicker {
 public:
  Result<PickOutcome> pick(const std::string& prompt,
                           const std::vector<std::string>& lines) override;
};

}  // namespace tw
