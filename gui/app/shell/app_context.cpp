/*
 * Fills the compiled-in context with the build's version and both asset tables.
 */
#include "app/shell/app_context.h"

namespace tw::gui {

AppContext build_context(AssetTable assets, AssetTable icons) {
  AppContext context;
  context.version = TARNWICK_VERSION;
  context.assets = assets;
  context.icons = icons;
  return context;
}

}  // namespace tw::gui
