// The updater's commands: the update check, the upgrade, and opening a link.
#include "app/update/update_commands.h"

#include "app/update/installed_form.h"
#include "app/update/update_check.h"
#include "app/update/update_run.h"
#include "platform/link_opener.h"

namespace tw::gui::cmd {

Answer update_check(const CallArgs&, CallEnv&, const update::NetSettings& net,
                    update::UpgradeState& upgrade) {
  const auto [site, service] = update::check_update(net, update::check_addresses());
  const auto info =
      update::make_update_info(update::pick_newer(site, service), update::installed_form());
  // Only an installer offered here may be downloaded by update_run.
  if (info.download_url && info.sha256) upgrade.offer(*info.download_url, *info.sha256);
  return update::update_info_json(info);
}

Answer update_run(const CallArgs& args, CallEnv& env, const update::NetSettings& net,
                  update::UpgradeState& upgrade) {
  auto url = args.text("url");
  if (!url) return refused(url.error());
  auto sha256 = args.text("sha256");
  if (!sha256) return refused(sha256.error());
  if (auto failure = update::run_upgrade(*url, *sha256, net, upgrade, env.window)) {
    return std::move(*failure);
  }
  return nullptr;
}

Answer update_open_url(const CallArgs& args, CallEnv&) {
  auto url = args.text("url");
  if (!url) return refused(url.error());
  // Only web links: never a local file or another scheme's handler.
  if (!url->starts_with("https://")) return ErrPayload{"拒绝打开非 https 链接: " + *url, {}};
  if (!platform::open_link(*url)) return ErrPayload{"打开链接失败: " + *url, {}};
  return nullptr;
}

}  // namespace tw::gui::cmd
