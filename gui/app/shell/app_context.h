// The compiled-in description of the desktop program: its identity, its one
// window "main" and the embedded front-end. Nothing of it is read at run
// time.
#pragma once

#include <string>

#include "app/page/asset_table.h"
#include "app/page/shell_operations.h"

namespace tw::gui {

struct WindowSettings {
  std::string label = "main";
  // The page, at the root of the application's own origin.
  std::string url = "tarnwick://localhost/index.html";
  std::string title = "tarnwick";
  int width = 1280;  // logical pixels
  int height = 800;
  // The page draws its own title bar and window buttons.
  bool decorated = false;
};

struct AppContext {
  std::string product = "tarnwick-gui";
  std::string version;
  // Names the web view's persistent data folders.
  std::string identifier = "com.trovehost.tarnwick";
  WindowSettings main;
  AssetTable assets;
  AssetTable icons;
};

AppContext build_context(AssetTable assets, AssetTable icons);

}  // namespace tw::gui
