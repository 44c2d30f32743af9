// The tools menu's command, over the run's five-minute cache.
#pragma once

#include "app/command/command.h"
#include "app/tools/tools_cache.h"
#include "app/update/net_settings.h"

namespace tw::gui::cmd {

Answer tools_manifest(const CallArgs& args, CallEnv& env, const update::NetSettings& net,
                      tools::ToolsCache& cache);

}  // namespace tw::gui::cmd
