// Commands whose features are not built yet: each ends with an error line
// naming the missing feature.
#include "cli/commands/commands.h"
#include "cli/commands/not_built.h"

namespace tw::cli {

Status run_command(const LogCmd&, CommandContext&) {
  return not_built("log");
}
Status run_command(const FilesCmd&, CommandContext&) {
  return not_built("files");
}
Status run_command(const NameCmd&, CommandContext&) {
  return not_built("name");
}
Status run_command(const HideCmd&, CommandContext&) {
  return not_built("hide");
}
Status run_command(const UnhideCmd&, CommandContext&) {
  return not_built("unhide");
}
Status run_command(const ShowCmd&, CommandContext&) {
  return not_built("show");
}
Status run_command(const DiffCmd&, CommandContext&) {
  return not_built("diff");
}
Status run_command(const RestoreCmd&, CommandContext&) {
  return not_built("restore");
}
Status run_command(const BlameCmd&, CommandContext&) {
  return not_built("blame");
}
Status run_command(const UiCmd&, CommandContext&) {
  return not_built("ui");
}
Status run_command(const StartCmd&, CommandContext&) {
  return not_built("start");
}
Status run_command(const StopCmd&, CommandContext&) {
  return not_built("stop");
}
Status run_command(const AutostartCmd&, CommandContext&) {
  return not_built("autostart");
}
Status run_command(const DaemonCmd&, CommandContext&) {
  return not_built("daemon");
}

}  // namespace tw::cli
