// The update check: both release sources asked at once, the newer answer
// kept and compared with the running version.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "app/update/net_settings.h"
#include "app/update/release_sources.h"
#include "core/support/json_file.h"

namespace tw::gui::update {

// The result of update_check.
struct UpdateInfo {
  std::string status;  // "available", "upToDate" or "failed"
  std::string current;
  std::optional<std::string> latest;
  std::optional<std::string> source;
  std::optional<std::string> download_url;
  std::optional<std::string> sha256;
  bool installed_form = false;

  bool operator==(const UpdateInfo&) const = default;
};

// Every key present, in order: status, current, latest, source,
// downloadUrl, sha256, installedForm.
ordered_json update_info_json(const UpdateInfo& info);

// The three addresses, read afresh from the environment.
struct CheckAddresses {
  std::string vantrel_api;
  std::string vantrel_download;
  std::string trovehost_api;
};
CheckAddresses check_addresses();

using CandidatePair = std::pair<std::optional<UpdateCandidate>, std::optional<UpdateCandidate>>;

// Asks both sources at once, each abandoned at the check's deadline; a
// source that fails in any way gives nothing. The maker's site first.
CandidatePair check_update(const NetSettings& net, const CheckAddresses& addresses);

// The newer of the two; the first (the maker's site) unless the second's
// version parses and is strictly greater.
std::optional<UpdateCandidate> pick_newer(std::optional<UpdateCandidate> first,
                                          std::optional<UpdateCandidate> second);

UpdateInfo make_update_info(const std::optional<UpdateCandidate>& candidate, bool installed_form);

}  // namespace tw::gui::update
