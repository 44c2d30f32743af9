// Commands whose features are not built yet: each ends with an error line
// naming the missing feature.
#include "cli/commands/commands.h"
#include "cli/commands/not_built.h"

namespace tw::cli {

Status run_command(const NameCmd&, CommandContext&) {
  return not_built("name");
}
Status run_command(const HideCmd&, CommandContext&) {
  return not_built("hide");
}
Status run_command(const UnhideCmd&, CommandContext&) {
  return not_built("unhide");
}
Status run_command(const RestoreCmd&, CommandContext&) {
  return not_built("restore");
}
Status run_command(const UiCmd&, CommandContext&) {
  return not_built("ui");
}
Status run_command(const AutostartCmd&, CommandContext&) {
  return not_built("autostart");
}

}  // namespace tw::cli
