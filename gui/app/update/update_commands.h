// The updater's commands. The check and the upgrade share the run's
// UpgradeState (only an installer that a check offered may be downloaded)
// and reach the network as `net` says.
#pragma once

#include "app/command/command.h"
#include "app/update/net_settings.h"
#include "app/update/upgrade_state.h"

namespace tw::gui::cmd {

Answer update_check(const CallArgs& args, CallEnv& env, const update::NetSettings& net,
                    update::UpgradeState& upgrade);
Answer update_run(const CallArgs& args, CallEnv& env, const update::NetSettings& net,
                  update::UpgradeState& upgrade);
Answer update_open_url(const CallArgs& args, CallEnv& env);

}  // namespace tw::gui::cmd
