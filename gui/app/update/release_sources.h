// The two release sources and what each answers: the maker's manifest of the
// latest release, and the code-hosting service's latest-release reply. Each
// answer becomes one candidate for the upgrade, or an error saying why not.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/update/http_client.h"
#include "base/error.h"

namespace tw::gui::update {

inline constexpr std::string_view kVantrelSource = "vantrel";
inline constexpr std::string_view kTrovehostSource = "trovehost";

// One source's usable answer.
struct UpdateCandidate {
  std::string version;       // as the source gives it
  std::string download_url;  // the installer's address
  std::string sha256;        // 64 lowercase hexadecimal digits
  std::string_view source;   // kVantrelSource or kTrovehostSource

  bool operator==(const UpdateCandidate&) const = default;
};

// GET of the maker's manifest: the user agent, `timeout` in all.
HttpRequest vantrel_request(const std::string& url, milliseconds timeout);
// GET of the service's reply: the user agent, its own Accept, `timeout`.
HttpRequest trovehost_request(const std::string& url, milliseconds timeout);

// 64 hexadecimal digits in either case, lowered; nothing otherwise.
std::optional<std::string> sha256_digits(std::string_view text);

// The body of a reply as text (invalid UTF-8 replaced); a failed request or
// a status from 400 to 599 is an error.
Result<std::string> reply_text(Result<HttpResponse> reply);

// The manifest {"version", "sha256"}: the installer is
// "{download_folder}tarnwick-setup-{version}.exe".
Result<UpdateCandidate> vantrel_candidate(std::string_view text, std::string_view download_folder);
// The reply {"tag_name", "assets": [{"name", "browser_download_url",
// "digest"}]}: the first asset named "tarnwick-setup-{version}.exe" with a
// "sha256:" digest.
Result<UpdateCandidate> trovehost_candidate(std::string_view text);

}  // namespace tw::gui::update
