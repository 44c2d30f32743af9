// Daemon start and stop through the command-line program, and the autostart
// entry that names it.
#include "app/commands/cli_program.h"
#include "app/commands/commands.h"
#include "core/daemon/autostart.h"

namespace tw::gui::cmd {
namespace {

Answer run_cli_answer(std::string_view arg) {
  if (auto failed = run_cli(arg)) return std::move(*failed);
  return nullptr;
}

}  // namespace

Answer daemon_start(const CallArgs&, CallEnv&) {
  return run_cli_answer("start");
}

Answer daemon_stop(const CallArgs&, CallEnv&) {
  return run_cli_answer("stop");
}

Answer autostart_status(const CallArgs&, CallEnv&) {
  const auto cli = find_cli();
  if (!cli) return cli_not_found();
  auto on = autostart_query(*cli);
  if (!on) return core_failure(on.error());
  return *on;
}

Answer autostart_set(const CallArgs& args, CallEnv&) {
  auto enabled = args.boolean("enabled");
  if (!enabled) return refused(enabled.error());
  // The entry names the command-line program, never this one.
  const auto cli = find_cli();
  if (!cli) return cli_not_found();
  if (Status s = write_autostart_entry(*enabled, *cli); !s) return core_failure(s.error());
  return nullptr;
}

}  // namespace tw::gui::cmd
