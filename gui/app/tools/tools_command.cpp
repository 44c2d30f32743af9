// The tools menu's command.
#include "app/lib/commands/commands.h"
#include "app/tools/tools_menu.h"

namespace tw::gui::cmd {

Answer tools_manifest(const CallArgs&, CallEnv& env) {
  return tools::tools_reply_json(tools::tools_menu(env.net, env.tools_cache));
}

}  // namespace tw::gui::cmd
