// Downloading an installer: streamed into its file piece by piece, hashed on
// the way (never held whole, never read twice), with progress events for the
// page.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "app/command/err_payload.h"
#include "app/update/net_settings.h"
#include "platform/private_folder.h"

namespace tw::gui::update {

inline constexpr const char* kProgressEvent = "tarnwick-update-progress";
// A "download" event follows at least this many new bytes and this long
// after the previous one.
inline constexpr uint64_t kProgressStepBytes = 262144;
inline constexpr milliseconds kProgressStepTime{150};

// The payload of a progress event.
struct UpdateProgress {
  std::string_view phase;  // "download", "verify" or "install"
  uint64_t received = 0;
  std::optional<uint64_t> total;
};

// {"phase", "received", "total" (null when unknown)}.
std::string progress_json(const UpdateProgress& progress);

using ProgressSink = std::function<void(const UpdateProgress&)>;

struct DownloadedInstaller {
  uint64_t received = 0;
  std::optional<uint64_t> total;
  std::string sha256;  // lowercase hexadecimal
};

// GETs `url` into a new file `name` (mode 0600: not yet to be run) of
// `folder`, sending paced "download" events and then one "verify" event to
// `progress`. A failure is an ErrPayload with the key err.updateDownload,
// and removes the file.
std::variant<DownloadedInstaller, ErrPayload> download_installer(
    const NetSettings& net, const std::string& url, const platform::PrivateFolder& folder,
    const std::string& name, const ProgressSink& progress);

}  // namespace tw::gui::update
