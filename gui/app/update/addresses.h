// Where the desktop program finds its releases: each address comes from an
// environment variable when that holds text, else it is built in. The
// product's own version and the user agent it sends live here too.
#pragma once

#include <string>
#include <string_view>

namespace tw::gui::update {

// The value of variable `name` when it is set, valid UTF-8 and not blank
// after trimming white space (then returned untrimmed); else `fallback`.
std::string env_or_default(const char* name, std::string_view fallback);

// The maker's latest-release manifest.
inline constexpr const char* kVantrelApiVar = "TARNWICK_UPDATE_VANTREL_API";
inline constexpr std::string_view kVantrelApiDefault =
    "https://vantrel.example.com/api/tarnwick-latest.json";
// The maker's download folder; the installer's name is appended as it is.
inline constexpr const char* kVantrelDownloadVar = "TARNWICK_UPDATE_VANTREL_DL";
inline constexpr std::string_view kVantrelDownloadDefault = "https://vantrel.example.com/download/";
// The code-hosting service's latest-release reply.
inline constexpr const char* kTrovehostApiVar = "TARNWICK_UPDATE_QZ_API";
inline constexpr std::string_view kTrovehostApiDefault =
    "https://api.trovehost.example.com/repos/vantrel/tarnwick/releases/latest";

// The running version, "2.0.1".
std::string_view running_version();
// "tarnwick-gui/" and the running version.
std::string user_agent();

}  // namespace tw::gui::update
