// The failure value of a desktop command's own work, as the page receives it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "core/support/json_file.h"

namespace tw::gui {

// The message keys the native side produces; the page looks them up in its
// message table and puts `msg` in for "{msg}".
namespace err_key {
inline constexpr std::string_view cli_not_found = "err.cliNotFound";
inline constexpr std::string_view cli_exec = "err.cliExec";
inline constexpr std::string_view locate_history = "err.locateHistory";
inline constexpr std::string_view compare_args = "err.compareArgs";
inline constexpr std::string_view update_busy = "err.updateBusy";
inline constexpr std::string_view update_download = "err.updateDownload";
inline constexpr std::string_view update_verify = "err.updateVerify";
inline constexpr std::string_view update_spawn = "err.updateSpawn";
}  // namespace err_key

struct ErrPayload {
  std::string msg;
  // Absent for errors that carry their whole text in `msg`.
  std::optional<std::string_view> key;

  bool operator==(const ErrPayload&) const = default;
};

// A failure of the core: no key, the error chain joined by ": ".
ErrPayload core_failure(const Error& error);

// {"key": KEY or null, "msg": MSG}, in this order.
ordered_json err_payload_json(const ErrPayload& payload);

}  // namespace tw::gui
