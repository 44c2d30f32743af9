// The text of a new config.toml, byte for byte.
#pragma once

#include <string_view>

namespace tw {

// The text for a new config.toml; the assertion below ties every edit of it to its exact byte
// count.
inline constexpr std::string_view CONFIG_TEMPLATE =
    "# tarnwick 配置(DESIGN §4.4)\n"
    "[general]\n"
    "language = \"zh\"\n"
    "\n"
    "[watch]\n"
    "ignore = [\n"
    "  \"node_modules/\", \".obsidian/\", \".trash/\", \".git/\",\n"
    "  \"AppData/\", \"$RECYCLE.BIN/\",\n"
    "]\n"
    "\n"
    "[daemon]\n"
    "scan_interval_min = 60\n"
    "debounce_ms = 2500\n"
    "\n"
    "[record]\n"
    "# 每文件两次入库的最小间隔秒数(需求018);0 = 每次保存都记录(旧行车记录仪行为)\n"
    "min_interval_sec = 180\n"
    "\n"
    "[vantrel]\n"
    "pre_save_timeout_ms = 250\n";

// Any change to the template's bytes must update this count, or the build fails.
static_assert(CONFIG_TEMPLATE.size() == 394);

}  // namespace tw
