// What the desktop program was started with: a document to open, a pair of
// files to compare, the white-label brand and a forced theme, or why the
// given paths do not form a comparison. Written once at start-up.
#pragma once

#include <optional>
#include <string>

namespace tw::gui {

// Two files to compare side by side; the paths exactly as given (bytes).
struct CompareTarget {
  std::string kind = "file";
  std::string left;
  std::string right;

  bool operator==(const CompareTarget&) const = default;
};

struct LaunchState {
  std::optional<std::string> file;  // the one document path, bytes as received
  std::optional<std::string> app;
  std::optional<std::string> theme;
  std::optional<CompareTarget> compare;
  std::optional<std::string> error;  // why the paths do not form a comparison

  bool operator==(const LaunchState&) const = default;
};

}  // namespace tw::gui
