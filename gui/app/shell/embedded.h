// The tables that the build generates from files (embed_files).
#pragma once

#include "app/page/asset_table.h"

namespace tw::gui {

// The front-end's build output, brotli-compressed.
AssetTable front_end_assets();

// The window icons as PNG files: "/tarnwick.png", "/vantrel.png".
AssetTable window_icons();

}  // namespace tw::gui
