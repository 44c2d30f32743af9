/*
 * Runs the update check. check_addresses takes each address from its environment variable or its
 * default. check_update fetches both sources at once under one deadline and turns each reply into
 * an optional candidate. pick_newer chooses between the two candidates, and make_update_info turns
 * the choice into the status that update_info_json serialises.
 */
#include "app/update/update_check.h"

#include "app/update/addresses.h"
#include "app/update/version_triple.h"

namespace tw::gui::update {

ordered_json update_info_json(const UpdateInfo& info) {
  ordered_json j = ordered_json::object();
  j["status"] = info.status;
  j["current"] = info.current;
  j["latest"] = json_or_null(info.latest);
  j["source"] = json_or_null(info.source);
  j["downloadUrl"] = json_or_null(info.download_url);
  j["sha256"] = json_or_null(info.sha256);
  j["installedForm"] = info.installed_form;
  return j;
}

CheckAddresses check_addresses() {
  return CheckAddresses{env_or_default(kVantrelApiVar, kVantrelApiDefault),
                        env_or_default(kVantrelDownloadVar, kVantrelDownloadDefault),
                        env_or_default(kTrovehostApiVar, kTrovehostApiDefault)};
}

CandidatePair check_update(const NetSettings& net, const CheckAddresses& addresses) {
  // The deadline starts before either request is sent.
  const auto deadline = SteadyClock::now() + net.check_deadline;
  // Replies come back in request order, so index 0 is the maker's manifest and index 1 is the
  // service's reply.
  auto replies = fetch_all(net.trust,
                           {vantrel_request(addresses.vantrel_api, net.check_timeout),
                            trovehost_request(addresses.trovehost_api, net.check_timeout)},
                           deadline);
  // Why a source gave nothing is dropped: the check reports only its status.
  std::optional<UpdateCandidate> site;
  if (auto text = reply_text(std::move(replies[0]))) {
    if (auto c = vantrel_candidate(*text, addresses.vantrel_download)) site = std::move(*c);
  }
  std::optional<UpdateCandidate> service;
  if (auto text = reply_text(std::move(replies[1]))) {
    if (auto c = trovehost_candidate(*text)) service = std::move(*c);
  }
  return {std::move(site), std::move(service)};
}

std::optional<UpdateCandidate> pick_newer(std::optional<UpdateCandidate> first,
                                          std::optional<UpdateCandidate> second) {
  // With both present, 1.2.0 against 1.3.0 gives the second. If either version fails to parse, the
  // first is kept.
  if (!first) return second;
  if (!second) return first;
  const auto a = parse_version(first->version);
  const auto b = parse_version(second->version);
  // A tie goes to the first.
  if (a && b && *b > *a) return second;
  return first;
}

UpdateInfo make_update_info(const std::optional<UpdateCandidate>& candidate, bool installed_form) {
  UpdateInfo info;
  info.current = std::string(running_version());
  info.installed_form = installed_form;
  // When neither source answered usably, the status is "failed" and latest, source, address and
  // digest stay empty, which the JSON shows as null.
  if (!candidate) {
    info.status = "failed";
    return info;
  }
  info.latest = candidate->version;
  info.source = std::string(candidate->source);
  const auto offered = parse_version(candidate->version);
  const auto running = parse_version(running_version());
  // An unparsable version on either side gives "upToDate", not "failed". The address and digest
  // are filled in only when an upgrade is offered.
  if (offered && running && *offered > *running) {
    info.status = "available";
    info.download_url = candidate->download_url;
    info.sha256 = candidate->sha256;
  } else {
    info.status = "upToDate";
  }
  return info;
}

}  // namespace tw::gui::update
