#include "app/shell/inspector_switches.h"

#include <cctype>

#include "platform/environment.h"

namespace tw::gui {
namespace {

// GLib's rule for debug keys: letter case ignored, '_' and '-' alike.
bool same_debug_key(std::string_view key, std::string_view token) {
  if (key.size() != token.size()) return false;
  auto normal = [](char c) {
    return c == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  };
  for (size_t i = 0; i < key.size(); ++i) {
    if (normal(key[i]) != normal(token[i])) return false;
  }
  return true;
}

}  // namespace

bool gtk_debug_opens_inspector(std::string_view value) {
  bool all = false;
  bool interactive = false;
  constexpr std::string_view kSeparators = ":;, \t";
  while (!value.empty()) {
    const size_t end = value.find_first_of(kSeparators);
    const std::string_view token = value.substr(0, end);
    all = all || same_debug_key("all", token);
    interactive = interactive || same_debug_key("interactive", token);
    value.remove_prefix(end == std::string_view::npos ? value.size() : end + 1);
  }
  // "all" inverts the keys named beside it.
  return all != interactive;
}

void drop_inspector_switches() {
  // The remote inspector, over its own protocol and over HTTP.
  for (const char* name : {"WEBKIT_INSPECTOR_SERVER", "WEBKIT_INSPECTOR_HTTP_SERVER"}) {
    (void)platform::unset_env_var(name);
  }
  // GTK_DEBUG's other keys only print; it goes only when it asks for the
  // inspector.
  if (auto gtk_debug = platform::env_var("GTK_DEBUG");
      gtk_debug && gtk_debug_opens_inspector(*gtk_debug)) {
    (void)platform::unset_env_var("GTK_DEBUG");
  }
}

}  // namespace tw::gui
