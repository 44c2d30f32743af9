// A sandbox whose release and tools addresses all point at loopback servers
// of the test: one over HTTP, one over HTTPS with a certificate made for it.
// Installers land in the sandbox's temporary folder; proxies are off.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "app/update/net_settings.h"
#include "gui_test_support.h"
#include "support/http_test_server.h"

namespace tw::gui::test {

using tw::test::body_route;
using tw::test::HttpRoute;
using tw::test::HttpTestServer;
using tw::test::redirect_route;

// The paths the addresses name on the HTTPS server.
inline const std::string kVantrelApiPath = "/api/tarnwick-latest.json";
inline const std::string kDownloadPath = "/download/";
inline const std::string kTrovehostApiPath = "/repos/vantrel/tarnwick/releases/latest";
inline const std::string kToolsPath = "/api/tools.json";

class UpdaterWorld {
 public:
  UpdaterWorld();

  Sandbox& sandbox() { return sb_; }
  HttpTestServer& http() { return http_; }
  HttpTestServer& https() { return https_; }
  Gui& gui() { return *gui_; }

  // Trusts the HTTPS server; the waits a test must sit out are short (a
  // stall 1 s, the tools request 2 s); the rest are the program's own.
  update::NetSettings net() const;
  // A new program run with `net`: nothing offered, no cache, no upgrade.
  void restart(update::NetSettings net);

  // The whole seconds the tools cache sees.
  void set_clock(uint64_t secs) { *clock_ = secs; }

  // {"version": VERSION, "sha256": SHA256} as the maker's manifest.
  void serve_vantrel(const std::string& version, const std::string& sha256);
  // A release with tag TAG and one asset with that name and digest.
  void serve_trovehost(const std::string& tag, const std::string& asset_name,
                       const std::string& asset_url, const std::string& digest);

  // ${TMPDIR}/tarnwick-UID.
  std::filesystem::path installer_dir() const;
  // A shell script that writes how it was started (arguments, pid, session,
  // own path) into `record`.
  static std::string fake_installer(const std::filesystem::path& record);
  // Waits for `record` and gives its lines as "key=value".
  static std::vector<std::string> wait_for_record(const std::filesystem::path& record);

 private:
  Sandbox sb_;
  HttpTestServer http_;
  HttpTestServer https_;
  std::shared_ptr<std::atomic<uint64_t>> clock_;
  std::unique_ptr<Gui> gui_;
};

}  // namespace tw::gui::test
