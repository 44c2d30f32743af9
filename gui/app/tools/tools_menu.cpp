#include "app/tools/tools_menu.h"

#include "app/tools/builtin_manifest.h"
#include "app/update/addresses.h"
#include "app/update/release_sources.h"
#include "core/record/record_rules.h"

namespace tw::gui::tools {
namespace {

uint64_t now_secs(const update::NetSettings& net) {
  return net.now_unix_secs ? net.now_unix_secs() : now_unix_secs();
}

// The maker's menu, from the cache or the network; nothing when it is out of
// reach or unusable. The cache's lock is never held across the request.
std::optional<std::vector<MenuNode>> remote_menu(const std::string& address,
                                                 const update::NetSettings& net,
                                                 ToolsCache& cache) {
  if (address.empty()) return std::nullopt;
  if (auto cached = cache.lookup(address, now_secs(net))) return cached;
  // No User-Agent: the maker's server learns nothing about the program here.
  update::HttpRequest request{address, {}, std::nullopt, net.tools_timeout};
  auto replies =
      update::fetch_all(net.trust, {request}, update::SteadyClock::now() + net.tools_timeout);
  auto text = update::reply_text(std::move(replies.front()));
  if (!text) return std::nullopt;
  std::string body = std::move(*text);
  auto menu = parse_manifest(body);
  if (!menu) return std::nullopt;
  cache.store(address, now_secs(net), std::move(body));
  return std::move(*menu);
}

}  // namespace

ToolsReply tools_menu(const update::NetSettings& net, ToolsCache& cache) {
  const std::string address = update::env_or_default(kToolsApiVar, kToolsApiDefault);
  ToolsReply reply;
  if (auto menu = remote_menu(address, net, cache)) {
    reply.source = "remote";
    reply.menu = std::move(*menu);
  } else {
    // The built-in manifest is part of the program and always parses.
    reply.source = "builtin";
    reply.menu = parse_manifest(builtin_manifest()).value();
  }
  reply.menu = without_entry(std::move(reply.menu), kOwnSlug);
  return reply;
}

ordered_json tools_reply_json(const ToolsReply& reply) {
  ordered_json j = ordered_json::object();
  j["source"] = reply.source;
  j["menu"] = menu_json(reply.menu);
  return j;
}

}  // namespace tw::gui::tools
