/*
 * Finds the user's configuration folder from the environment, preferring an absolute
 * XDG_CONFIG_HOME over HOME plus .config.
 */
#include "platform/user_config.h"

#include "platform/environment.h"

namespace tw::platform {

Result<std::filesystem::path> user_config_dir() {
  // Relative or empty values fall through to HOME.
  if (auto xdg = env_var("XDG_CONFIG_HOME"); xdg && !xdg->empty() && xdg->front() == '/') {
    return std::filesystem::path(*xdg);
  }
  if (auto home = env_var("HOME"); home && !home->empty()) {
    return std::filesystem::path(*home) / ".config";
  }
  return Error("无法定位配置目录(XDG_CONFIG_HOME/HOME)");
}

}  // namespace tw::platform
