/*
 * Sets up a test world for the updater: a sandbox, an HTTP and an HTTPS loopback server, a clock
 * the test can set, and a Gui. The constructor clears proxy variables and points TMPDIR and each
 * address variable at the sandbox and the HTTPS server, then starts the first Gui. Tests then add
 * routes with serve_vantrel or serve_trovehost and move the clock with set_clock. They observe
 * installer runs through fake_installer and wait_for_record.
 */
#include "updater_world.h"

#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "app/tools/tools_menu.h"
#include "app/update/addresses.h"
#include "support/eventually.h"

namespace tw::gui::test {

// https_ takes sb_.root(), which works only because sb_ is declared before both servers.
UpdaterWorld::UpdaterWorld()
    : http_(HttpTestServer::Tls::off),
      https_(HttpTestServer::Tls::on, sb_.root()),
      clock_(std::make_shared<std::atomic<uint64_t>>(1'700'000'000)) {
  ScopedEnv& env = sb_.env();
  // These are unset so that requests to the loopback servers go straight there, whatever proxy the
  // caller's shell had set.
  for (const char* proxy : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy",
                            "no_proxy", "NO_PROXY"}) {
    env.unset(proxy);
  }
  // The folder must exist before TMPDIR names it; installer_dir builds its path from this same
  // folder.
  std::filesystem::create_directories(sb_.root() / "tmp");
  env.set("TMPDIR", (sb_.root() / "tmp").string());
  env.set(update::kVantrelApiVar, https_.url(kVantrelApiPath));
  env.set(update::kVantrelDownloadVar, https_.url(kDownloadPath));
  env.set(update::kTrovehostApiVar, https_.url(kTrovehostApiPath));
  env.set(tools::kToolsApiVar, https_.url(kToolsPath));
  // This runs after every variable is set, so the first Gui starts in the finished environment.
  restart(net());
}

update::NetSettings UpdaterWorld::net() const {
  update::NetSettings net;
  net.trust.ca_file = https_.cert_file();
  net.stall_limit = std::chrono::seconds(1);
  net.tools_timeout = std::chrono::seconds(2);
  // The lambda holds its own copy of the shared pointer, so set_clock reaches every NetSettings
  // handed out, including one a Gui already holds.
  net.now_unix_secs = [clock = clock_] { return clock->load(); };
  return net;
}

void UpdaterWorld::restart(update::NetSettings net) {
  // Resetting first destroys the old Gui before the new one is built, so two never run at once.
  gui_.reset();
  gui_ = std::make_unique<Gui>(std::nullopt, std::move(net));
}

void UpdaterWorld::serve_vantrel(const std::string& version, const std::string& sha256) {
  json manifest = {{"version", version}, {"sha256", sha256}};
  https_.route(kVantrelApiPath, body_route(manifest.dump()));
}

void UpdaterWorld::serve_trovehost(const std::string& tag, const std::string& asset_name,
                                   const std::string& asset_url, const std::string& digest) {
  // "assets" is a one-element array holding a single object.
  json release = {
      {"tag_name", tag},
      {"assets",
       json::array(
           {{{"name", asset_name}, {"browser_download_url", asset_url}, {"digest", digest}}})}};
  https_.route(kTrovehostApiPath, body_route(release.dump()));
}

std::filesystem::path UpdaterWorld::installer_dir() const {
  // getuid gives each user a separate folder.
  return sb_.root() / "tmp" / ("tarnwick-" + std::to_string(::getuid()));
}

std::string UpdaterWorld::fake_installer(const std::filesystem::path& record) {
  // The script writes to out.tmp and then renames it, so the record appears whole; wait_for_record
  // relies on this because it checks only that the file exists. Field 6 of /proc/$$/stat is the
  // session id.
  return "#!/bin/sh\n"
         "out='" +
         record.string() +
         "'\n"
         "{\n"
         "  printf 'argc=%s\\n' \"$#\"\n"
         "  for a in \"$@\"; do printf 'arg=%s\\n' \"$a\"; done\n"
         "  printf 'pid=%s\\n' \"$$\"\n"
         "  printf 'sid=%s\\n' \"$(cut -d' ' -f6 /proc/$$/stat)\"\n"
         "  printf 'self=%s\\n' \"$0\"\n"
         "} > \"$out.tmp\" && mv \"$out.tmp\" \"$out\"\n";
}

std::vector<std::string> UpdaterWorld::wait_for_record(const std::filesystem::path& record) {
  // eventually gives up after its 60 s default and its result is ignored; existence is checked
  // again, so a missing record yields no lines.
  tw::test::eventually([&] { return std::filesystem::exists(record); });
  std::vector<std::string> lines;
  if (!std::filesystem::exists(record)) return lines;
  std::istringstream in(read_text(record));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace tw::gui::test
