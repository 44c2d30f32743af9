// The tools menu's command.
#include "app/tools/tools_command.h"

#include "app/tools/tools_menu.h"

namespace tw::gui::cmd {

// Ignores the call's arguments and environment and answers with the JSON of the menu reply.
Answer tools_manifest(const CallArgs&, CallEnv&, const update::NetSettings& net,
                      tools::ToolsCache& cache) {
  return tools::tools_reply_json(tools::tools_menu(net, cache));
}

}  // namespace tw::gui::cmd
