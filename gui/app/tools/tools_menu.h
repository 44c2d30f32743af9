// The tools menu the settings page shows: the maker's manifest (fetched, or
// from the five-minute cache), else the built-in one, always without this
// program's own entry. Never fails.
#pragma once

#include <string_view>
#include <vector>

#include "app/tools/tools_cache.h"
#include "app/tools/tools_manifest.h"
#include "app/update/net_settings.h"
#include "core/support/json_file.h"

namespace tw::gui::tools {

inline constexpr const char* kToolsApiVar = "TARNWICK_TOOLS_API";
inline constexpr std::string_view kToolsApiDefault = "https://vantrel.example.com/api/tools.json";

struct ToolsReply {
  std::string_view source;  // "remote" or "builtin"
  std::vector<MenuNode> menu;
};

ToolsReply tools_menu(const update::NetSettings& net, ToolsCache& cache);

// {"source", "menu"}.
ordered_json tools_reply_json(const ToolsReply& reply);

}  // namespace tw::gui::tools
