// Serving the embedded front-end to the web view under the application's own
// scheme, from memory.
#pragma once

#include <webkit2/webkit2.h>

#include "app/page/asset_table.h"

namespace tw::gui {

// Registers the scheme on `context` (secure and CORS-enabled) and answers
// every request to its origin from `table`; `table` outlives the context.
void serve_assets(WebKitWebContext* context, const AssetTable* table);

}  // namespace tw::gui
