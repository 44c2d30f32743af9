// The update check: the choice between the sources, the record the page
// gets, and whole checks against loopback release sources.
#include "app/update/update_check.h"

#include <gtest/gtest.h>

#include <chrono>

#include "app/update/addresses.h"
#include "updater_world.h"

namespace tw::gui::test {
namespace {

using update::UpdateCandidate;
using namespace std::chrono_literals;

const std::string kSha = std::string(64, 'c');

UpdateCandidate candidate(const std::string& version, std::string_view source) {
  return UpdateCandidate{version, "https://dl/" + version, kSha, source};
}

// Each row gives the site's and the service's optional candidates and the source pick_newer should
// return. Equal versions keep the site. Parts compare as numbers, so 2.10.0 beats 2.9.0. A site
// version that cannot be parsed still keeps the site over a valid service version.
TEST(PickNewer, KeepsTheSiteUnlessTheServiceIsStrictlyNewer) {
  const auto site = [](const std::string& v) { return candidate(v, update::kVantrelSource); };
  const auto service = [](const std::string& v) { return candidate(v, update::kTrovehostSource); };
  struct Case {
    std::optional<UpdateCandidate> first, second;
    std::optional<std::string_view> chosen;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, std::nullopt},
      {site("2.1.0"), std::nullopt, update::kVantrelSource},
      {std::nullopt, service("2.1.0"), update::kTrovehostSource},
      {site("2.1.0"), service("2.1.0"), update::kVantrelSource},
      {site("2.1.0"), service("2.1.1"), update::kTrovehostSource},
      {site("2.1.1"), service("2.1.0"), update::kVantrelSource},
      {site("2.9.0"), service("2.10.0"), update::kTrovehostSource},
      {site("garbage"), service("2.1.0"), update::kVantrelSource},
  };
  for (const Case& c : cases) {
    auto chosen = update::pick_newer(c.first, c.second);
    // Only the chosen source is compared, and "no candidate" maps to nullopt.
    EXPECT_EQ(chosen ? std::optional(chosen->source) : std::nullopt, c.chosen);
  }
}

// The running version is 2.0.1 in these expectations. An older or equal version gives upToDate
// with null downloadUrl and sha256, and "v2.0.1" counts as equal. A newer one gives available with
// both filled in. No candidate gives failed. installedForm is passed through unchanged.
TEST(MakeUpdateInfo, OffersOnlyANewerVersion) {
  const auto older = update::make_update_info(candidate("2.0.0", "vantrel"), true);
  const auto equal = update::make_update_info(candidate("v2.0.1", "vantrel"), false);
  const auto newer = update::make_update_info(candidate("2.0.2", "trovehost"), false);
  const auto none = update::make_update_info(std::nullopt, true);
  // The dump is compared as text, so the key order status, current, latest, source, downloadUrl,
  // sha256, installedForm is part of the contract.
  EXPECT_EQ(update::update_info_json(older).dump(),
            R"({"status":"upToDate","current":"2.0.1","latest":"2.0.0","source":"vantrel",)"
            R"("downloadUrl":null,"sha256":null,"installedForm":true})");
  EXPECT_EQ(equal.status, "upToDate");
  EXPECT_EQ(update::update_info_json(newer).dump(),
            R"({"status":"available","current":"2.0.1","latest":"2.0.2","source":"trovehost",)"
            R"("downloadUrl":"https://dl/2.0.2","sha256":")" +
                kSha + R"(","installedForm":false})");
  EXPECT_EQ(update::update_info_json(none).dump(),
            R"({"status":"failed","current":"2.0.1","latest":null,"source":null,)"
            R"("downloadUrl":null,"sha256":null,"installedForm":true})");
}

// Unset, empty, only blanks (tab and U+3000 included) or invalid UTF-8 give the fallback. Any
// other value is returned as is, with its surrounding spaces kept.
TEST(EnvOrDefault, TakesOnlyTextThatIsNotBlank) {
  Sandbox sb;
  const char* var = update::kVantrelApiVar;
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, "fallback"},     {"", "fallback"},
      {" \t\u3000 ", "fallback"},     {"http://x/\xFF", "fallback"},
      {" http://x/ ", " http://x/ "},
  };
  for (const auto& [value, expected] : cases) {
    if (value) {
      sb.env().set(var, *value);
    } else {
      sb.env().unset(var);
    }
    EXPECT_EQ(update::env_or_default(var, "fallback"), expected) << value.value_or("(unset)");
  }
}

// The loopback world serves both sources. The service's v2.1.1 is newer than the site's 2.1.0, so
// it wins. Its tag loses the v, its uppercase digest becomes 64 lowercase e's and its asset's own
// address is used.
TEST(UpdateCheck, AnswersWithTheNewerSourceAndAsksEachAsItExpects) {
  UpdaterWorld w;
  const std::string upper(64, 'E');
  w.serve_vantrel("2.1.0", kSha);
  w.serve_trovehost("v2.1.1", "tarnwick-setup-2.1.1.exe", "https://cdn/x.exe", "sha256:" + upper);
  json info = w.gui().ok("update_check");
  // Both sides go through parse and dump, so this compares values, and the raw-text check below
  // covers key order.
  EXPECT_EQ(info.dump(), json::parse(R"({"status":"available","current":"2.0.1","latest":"2.1.1",)"
                                     R"("source":"trovehost","downloadUrl":"https://cdn/x.exe",)"
                                     R"("sha256":")" +
                                     std::string(64, 'e') + R"(","installedForm":false})")
                             .dump());
  // Keys in the page's order.
  EXPECT_EQ(w.gui().call("update_check").text.substr(0, 30), R"({"status":"available","current)");

  // Two update_check calls were made, so each source was asked at least once.
  auto requests = w.https().requests();
  ASSERT_GE(requests.size(), 2u);
  for (const auto& r : requests) {
    EXPECT_EQ(r.header("user-agent"), "tarnwick-gui/2.0.1") << r.target;
    const bool service = r.target == kTrovehostApiPath;
    EXPECT_EQ(r.header("accept"), service ? "application/vnd.trovehost+json" : "*/*");
  }
}

// Both sources offer 2.1.0, so the site's candidate is kept. Its address is the served download
// folder plus the built installer name.
TEST(UpdateCheck, ATieGoesToTheMakersSite) {
  UpdaterWorld w;
  w.serve_vantrel("2.1.0", kSha);
  w.serve_trovehost("2.1.0", "tarnwick-setup-2.1.0.exe", "https://cdn/x.exe",
                    "sha256:" + std::string(64, 'd'));
  json info = w.gui().ok("update_check");
  EXPECT_EQ(info["source"], "vantrel");
  EXPECT_EQ(info["downloadUrl"], w.https().url(kDownloadPath) + "tarnwick-setup-2.1.0.exe");
  EXPECT_EQ(info["sha256"], kSha);
}

TEST(UpdateCheck, ASourceThatFailsLeavesTheOther) {
  UpdaterWorld w;
  struct Case {
    const char* what;
    HttpRoute site;
  };
  // Sent without a Content-Length, so the end of the body is the end of the connection.
  HttpRoute no_length = body_route(R"({"version":"2.2.0","sha256":")" + kSha + R"("})");
  no_length.send_length = false;
  Case cases[] = {
      {"404", body_route(R"({"version":"2.2.0","sha256":")" + kSha + R"("})", 404)},
      {"500", body_route("{}", 500)},
      {"text after the object", body_route(R"({"version":"2.2.0","sha256":")" + kSha + "\"} x")},
      {"over 1 MiB", body_route(R"({"version":"2.2.0","sha256":")" + kSha + R"(","pad":")" +
                                std::string(1 << 20, ' ') + "\"}")},
      {"duplicate key",
       body_route(R"({"version":"2.2.0","version":"2.2.0","sha256":")" + kSha + R"("})")},
  };
  w.serve_trovehost("2.1.0", "tarnwick-setup-2.1.0.exe", "https://cdn/x.exe", "sha256:" + kSha);
  for (const Case& c : cases) {
    w.https().route(kVantrelApiPath, c.site);
    json info = w.gui().ok("update_check");
    EXPECT_EQ(info["source"], "trovehost") << c.what;
  }
  // A reply without a length is read to the end of the connection.
  w.https().route(kVantrelApiPath, no_length);
  // Read to the end, the site's 2.2.0 is newer than the service's 2.1.0, so the site wins again.
  EXPECT_EQ(w.gui().ok("update_check")["source"], "vantrel");
}

TEST(UpdateCheck, FollowsRedirectsOverHttpAndHttpsButNotTooMany) {
  UpdaterWorld w;
  // Only the site is served in this test, so whether it reaches the manifest decides between
  // available and failed.
  w.http().route("/latest.json", body_route(R"({"version":"2.2.0","sha256":")" + kSha + R"("})"));
  // https → http → the manifest.
  w.https().route(kVantrelApiPath, redirect_route(w.http().url("/hop")));
  w.http().route("/hop", redirect_route("/latest.json", 301));
  EXPECT_EQ(w.gui().ok("update_check")["latest"], "2.2.0");

  // Ten redirects in a row are followed, an eleventh is not.
  for (int redirects : {10, 11}) {
    w.https().route(kVantrelApiPath, redirect_route(w.http().url("/r1")));
    // Counting hops for 10: the https route to /r1 is 1, /r1 to /r9 each point to the next for 8,
    // and /r9 to /latest.json is 1, so 10 in all. For 11 the chain runs to /r10, making 11.
    for (int i = 1; i < redirects - 1; ++i) {
      w.http().route("/r" + std::to_string(i), redirect_route("/r" + std::to_string(i + 1)));
    }
    w.http().route("/r" + std::to_string(redirects - 1), redirect_route("/latest.json"));
    EXPECT_EQ(w.gui().ok("update_check")["status"], redirects == 10 ? "available" : "failed")
        << redirects;
  }

  // Only http and https, also after a redirect.
  write_text(w.sandbox().root() / "latest.json",
             R"({"version":"2.2.0","sha256":")" + kSha + R"("})");
  // The file really exists, so the failure comes from the file scheme being refused, not from a
  // missing file.
  w.https().route(kVantrelApiPath,
                  redirect_route("file://" + (w.sandbox().root() / "latest.json").string()));
  EXPECT_EQ(w.gui().ok("update_check")["status"], "failed");
}

TEST(UpdateCheck, RefusesAServerWhoseCertificateItDoesNotTrust) {
  UpdaterWorld w;
  w.serve_vantrel("2.2.0", kSha);
  update::NetSettings untrusting = w.net();
  // With ca_file cleared, the loopback server's certificate is not trusted. Zero hits shows the
  // request never reached the handler.
  untrusting.trust.ca_file.clear();
  w.restart(untrusting);
  EXPECT_EQ(w.gui().ok("update_check")["status"], "failed");
  EXPECT_EQ(w.https().hits(kVantrelApiPath), 0u);
}

TEST(UpdateCheck, ASlowSourceIsAbandonedAtTheDeadline) {
  UpdaterWorld w;
  update::NetSettings quick = w.net();
  // A 2 s check deadline against an 8 s delay, so the site is dropped while the service's answer
  // is still used.
  quick.check_deadline = 2s;
  w.restart(quick);
  HttpRoute slow = body_route(R"({"version":"2.2.0","sha256":")" + kSha + R"("})");
  slow.delay = 8s;
  w.https().route(kVantrelApiPath, slow);
  w.serve_trovehost("2.1.0", "tarnwick-setup-2.1.0.exe", "https://cdn/x.exe", "sha256:" + kSha);
  json info = w.gui().ok("update_check");
  EXPECT_EQ(info["source"], "trovehost");
  EXPECT_EQ(info["latest"], "2.1.0");
}

TEST(UpdateCheck, AnswersFailedWhenBothSourcesAreDown) {
  UpdaterWorld w;
  // Refused at once: nothing listens on the port any more.
  std::string gone;
  {
    // The server lives only inside this block. Its port is remembered after it closes so
    // connecting is refused at once rather than hanging.
    HttpTestServer closed;
    gone = closed.url("/x");
  }
  w.sandbox().env().set(update::kVantrelApiVar, gone);
  // Text that is not an address fails the service without any network wait.
  w.sandbox().env().set(update::kTrovehostApiVar, "not an address");
  EXPECT_EQ(w.gui().call("update_check").text,
            R"({"status":"failed","current":"2.0.1","latest":null,"source":null,)"
            R"("downloadUrl":null,"sha256":null,"installedForm":false})");
}

TEST(UpdateCheck, AnswersWithinTheDeadlineWhenBothSourcesNeverAnswer) {
  UpdaterWorld w;
  // The lambda copies the world's settings and puts back only the default check deadline, so the
  // timing below measures the real deadline.
  w.restart([&] {
    update::NetSettings real = w.net();
    real.check_deadline = update::NetSettings{}.check_deadline;
    return real;
  }());
  HttpRoute silent;
  silent.never_answer = true;
  w.https().route(kVantrelApiPath, silent);
  w.https().route(kTrovehostApiPath, silent);
  // steady_clock is monotonic, so a wall-clock change cannot skew the measured duration.
  const auto start = std::chrono::steady_clock::now();
  json info = w.gui().ok("update_check");
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(info["status"], "failed");
  // The check's own deadline of 5 s, never the 6 s of the requests; the
  // upper bound is loose on purpose (a busy machine).
  EXPECT_GE(took, 5s);
  EXPECT_LT(took, 30s);
}

}  // namespace
}  // namespace tw::gui::test
