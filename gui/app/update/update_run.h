// The upgrade: the installer that an update check of this run offered is
// downloaded, verified, started silently, and the program ends so that the
// installer can replace it. One upgrade at a time.
#pragma once

#include <optional>
#include <string>

#include "app/command/err_payload.h"
#include "app/command/shell_port.h"
#include "app/update/net_settings.h"
#include "app/update/upgrade_state.h"

namespace tw::gui::update {

// Nothing after the hand-off (the window has been asked to end with exit
// code 0), else the failure. Refused before anything is downloaded: a
// checksum that is not 64 hexadecimal digits (white space around it
// ignored), and an address and checksum that no check of this run offered.
std::optional<ErrPayload> run_upgrade(const std::string& url, const std::string& sha256,
                                      const NetSettings& net, UpgradeState& state,
                                      ShellPort& window);

}  // namespace tw::gui::update
