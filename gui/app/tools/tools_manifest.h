// The recommended-tools menu as the maker publishes it: a manifest of
// version 2 holding a tree of entries, read strictly, and the menu as the
// page receives it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "core/support/json_file.h"

namespace tw::gui::tools {

inline constexpr uint32_t kManifestVersion = 2;
// A top-level entry is on level 1; deeper than this makes a manifest unusable.
inline constexpr int kDeepestLevel = 8;
// The program's own entry, which the menu never shows.
inline constexpr std::string_view kOwnSlug = "tarnwick";

struct MenuNode {
  std::string name;
  std::string name_en;
  std::string tagline;
  std::string tagline_en;
  std::string slug;
  std::string url;
  std::vector<MenuNode> children;

  bool operator==(const MenuNode&) const = default;
};

// The menu of manifest `text` {"v": 2, "menu": [...]}, or why it is
// unusable: not one JSON object, a repeated key, a missing `v`, `menu` or
// `name`, a value of another type (null included), `v` other than 2, or an
// entry deeper than kDeepestLevel. Missing texts are empty, missing children
// none; unknown keys are skipped.
Result<std::vector<MenuNode>> parse_manifest(std::string_view text);

// `menu` without the entries whose slug is `slug` (everything below them
// goes too) and without entries left with neither children nor a url.
std::vector<MenuNode> without_entry(std::vector<MenuNode> menu, std::string_view slug);

// Every entry with all seven keys: name, name_en, tagline, tagline_en, slug,
// url, children.
ordered_json menu_json(const std::vector<MenuNode>& menu);

}  // namespace tw::gui::tools
