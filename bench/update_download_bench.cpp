// The installer download against `curl -o`: 50 MiB from a loopback server of
// our own, over HTTP and over HTTPS. Both sides run as a process of their own
// that fetches the same file into the same folder: A is this program with
// --download (the updater's download: streamed into its file, hashed on the
// way, progress events paced as the page gets them), B is curl. Each side
// times its own transfer, from the request to the file complete (curl's
// time_total), so neither side's process start counts: the desktop program
// is running already when it downloads. A and B alternate after one untimed
// warm-up each; the report shows medians with min and max and the ratio of
// the medians against the goal (≤ 1.2×).
//
//   update_download_bench [ROUNDS] [MIB]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "app/update/installer_download.h"
#include "core/support/sha256.h"
#include "platform/environment.h"
#include "platform/process.h"
#include "spread.h"
#include "support/http_test_server.h"

namespace {

namespace fs = std::filesystem;
using tw::test::HttpTestServer;
using Clock = std::chrono::steady_clock;

constexpr double kGoal = 1.2;

// The child's side: one download of URL into DIR/NAME, checked against SHA.
int download_once(const std::string& url, const fs::path& dir, const std::string& sha,
                  const std::string& ca_file) {
  tw::gui::update::NetSettings net;
  net.trust.ca_file = ca_file;
  auto folder = tw::platform::PrivateFolder::open(dir);
  if (!folder) return 2;
  size_t events = 0;
  const auto start = Clock::now();
  auto result = tw::gui::update::download_installer(
      net, url, *folder, "installer.bin", [&](const tw::gui::update::UpdateProgress& p) {
        // What the window does with an event: write it as JSON.
        events += tw::gui::update::progress_json(p).size() > 0 ? 1 : 0;
      });
  if (auto* failure = std::get_if<tw::gui::ErrPayload>(&result)) {
    std::fprintf(stderr, "%s\n", failure->msg.c_str());
    return 1;
  }
  const auto& done = std::get<tw::gui::update::DownloadedInstaller>(result);
  const double secs = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("%.6f %zu\n", secs, events);
  return done.sha256 == sha ? 0 : 3;
}

// One child run; its output starts with the seconds its transfer took (the
// rest after a blank is kept in `rest`). Returns milliseconds; exits on a
// failed run.
double timed_run(const tw::platform::ChildSpec& spec, const fs::path& target, std::string* rest) {
  fs::remove(target);
  auto result = tw::platform::run_captured(spec);
  if (!result || result->exit_code != 0) {
    std::fprintf(stderr, "%s failed: %s\n", spec.program.c_str(),
                 result ? result->err.c_str() : result.error().render().c_str());
    std::exit(1);
  }
  const std::string& out = result->out;
  const size_t blank = out.find(' ');
  if (rest) *rest = blank == std::string::npos ? "" : out.substr(blank + 1);
  return std::strtod(out.c_str(), nullptr) * 1000;
}

void compare(const char* label, HttpTestServer& server, const fs::path& work,
             const std::string& sha, int rounds) {
  const std::string url = server.url("/installer.bin");
  const fs::path dir = work / "downloads";
  const fs::path target = dir / "installer.bin";
  const std::string ca = server.cert_file().string();
  const std::string self = tw::platform::self_exe_path()->string();

  tw::platform::ChildSpec ours{self, {"--download", url, dir.string(), sha, ca}, {}, {}, {}};
  std::vector<std::string> curl_args = {"-s", "-f", "-w", "%{time_total}", "-o", target.string(),
                                        url};
  if (!ca.empty()) curl_args.insert(curl_args.begin(), {"--cacert", ca});
  tw::platform::ChildSpec curl{"curl", curl_args, {}, {}, {}};

  std::string events;
  timed_run(ours, target, nullptr);
  timed_run(curl, target, nullptr);
  std::vector<double> a, b;
  for (int i = 0; i < rounds; ++i) {
    a.push_back(timed_run(ours, target, &events));
    b.push_back(timed_run(curl, target, nullptr));
  }
  const Spread sa = spread(a), sb = spread(b);
  const double ratio = sa.median / sb.median;
  std::printf(
      "%-6s updater %.1f ms (%.1f-%.1f), %s progress events  |  curl -o %.1f ms (%.1f-%.1f)"
      "  |  %.2fx  goal <= %.1fx: %s\n",
      label, sa.median, sa.min, sa.max, std::string(events, 0, events.find('\n')).c_str(),
      sb.median, sb.min, sb.max, ratio, kGoal, ratio <= kGoal ? "met" : "NOT met");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::string(argv[1]) == "--download") {
    return download_once(argv[2], argv[3], argv[4], argv[5]);
  }
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 11;
  const size_t mib = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 50;
  if (rounds < 1 || mib < 1) {
    std::fprintf(stderr, "usage: update_download_bench [ROUNDS] [MIB]\n");
    return 2;
  }

  const char* tmp = std::getenv("TMPDIR");
  fs::path work = fs::path(tmp && *tmp == '/' ? tmp : "/tmp") /
                  ("tw-bench-download-" + std::to_string(::getpid()));
  fs::create_directories(work);

  // Random bytes: nothing on the way can shrink them.
  std::string body(mib << 20, '\0');
  std::mt19937_64 random(42);
  for (size_t i = 0; i + 8 <= body.size(); i += 8) {
    const uint64_t r = random();
    std::memcpy(&body[i], &r, 8);
  }
  const std::string sha = tw::sha256_hex(body);
  auto shared = std::make_shared<const std::string>(std::move(body));

  std::printf("%zu MiB from 127.0.0.1, %d rounds, A and B alternating\n", mib, rounds);
  {
    HttpTestServer http;
    tw::test::HttpRoute route;
    route.body = shared;
    http.route("/installer.bin", route);
    compare("http", http, work, sha, rounds);
  }
  {
    HttpTestServer https(HttpTestServer::Tls::on, work);
    tw::test::HttpRoute route;
    route.body = shared;
    https.route("/installer.bin", route);
    compare("https", https, work, sha, rounds);
  }
  fs::remove_all(work);
  return 0;
}
