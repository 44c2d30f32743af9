/*
 * Reads address overrides from the environment, falling back to built-in text, and reports the
 * version fixed at build time through TARNWICK_VERSION.
 */
#include "app/update/addresses.h"

#include "base/unicode_text.h"
#include "base/utf8.h"
#include "platform/environment.h"

namespace tw::gui::update {

std::string env_or_default(const char* name, std::string_view fallback) {
  auto value = platform::env_var(name);
  if (value && is_valid_utf8(*value) && !trim_white_space(*value).empty()) return *value;
  return std::string(fallback);
}

std::string_view running_version() {
  return TARNWICK_VERSION;
}

std::string user_agent() {
  return "tarnwick-gui/" + std::string(running_version());
}

}  // namespace tw::gui::update
