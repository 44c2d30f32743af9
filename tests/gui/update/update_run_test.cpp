// The upgrade against loopback release sources: only what a check offered is
// downloaded; the download is paced in events, verified, handed to a fake
// installer that records how it was started, and the program ends.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "app/update/installer_file.h"
#include "core/support/sha256.h"
#include "support/eventually.h"
#include "updater_world.h"

namespace tw::gui::test {
namespace {

using namespace std::chrono_literals;

// The installer's path on the https server, under the download folder the site's answers point to.
const std::string kInstallerPath = kDownloadPath + "tarnwick-setup-2.1.0.exe";
const char* kVerifyMsg = "安装包校验失败(sha256 不符),已中止升级";

// The maker's site offers `installer` as 2.1.0 (answered as `route` says),
// and a check of this run has seen it.
json offer(UpdaterWorld& w, const std::string& installer, HttpRoute route = {}) {
  // The site's checksum is computed from the installer itself, so an untouched download verifies.
  w.serve_vantrel("2.1.0", sha256_hex(installer));
  // Only the body is replaced, so the route's hold, length and status settings from the caller are
  // kept.
  route.body = std::make_shared<const std::string>(installer);
  w.https().route(kInstallerPath, route);
  // Running a check here is what makes this run of the program accept the offered address and
  // checksum later.
  json info = w.gui().ok("update_check");
  EXPECT_EQ(info["status"], "available");
  return info;
}

std::string run_args(const std::string& url, const std::string& sha256) {
  return "{" + arg("url", url) + "," + arg("sha256", sha256) + "}";
}

std::string run_args(const json& info) {
  return run_args(info["downloadUrl"].get<std::string>(), info["sha256"].get<std::string>());
}

// The progress events sent so far, parsed.
std::vector<json> progress(UpdaterWorld& w) {
  std::vector<json> out;
  // Every window event is expected to be a progress event. Payloads are parsed in the order they
  // were sent.
  for (const auto& [name, payload] : w.gui().window().events()) {
    EXPECT_EQ(name, "tarnwick-update-progress");
    out.push_back(json::parse(payload));
  }
  return out;
}

// total may be null when the size is not known.
json event(const char* phase, uint64_t received, const json& total) {
  return json{{"phase", phase}, {"received", received}, {"total", total}};
}

mode_t mode_of(const fs::path& path) {
  struct stat st;
  // lstat reports the link itself when the path is a symlink. The mask keeps the permission bits
  // along with setuid, setgid and sticky.
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Waits until `path` holds at least `size` bytes.
bool wait_for_size(const fs::path& path, uintmax_t size) {
  return tw::test::eventually([&] {
    std::error_code ec;
    // On error, file_size with an error_code returns the largest uintmax_t, which would pass the
    // size test, so !ec must also hold.
    return fs::file_size(path, ec) >= size && !ec;
  });
}

// The fake installer, padded to `size` bytes with a comment line.
std::string installer_of_size(const fs::path& record, size_t size) {
  std::string script = UpdaterWorld::fake_installer(record);
  // The "#", the x's and the newline add size - script.size() bytes, so the result is exactly
  // `size`. This needs `size` to exceed the script by at least two.
  script += "#" + std::string(size - script.size() - 2, 'x') + "\n";
  return script;
}

TEST(UpdateRun, DownloadsVerifiesStartsTheInstallerAndEnds) {
  UpdaterWorld w;
  const fs::path record = w.sandbox().root() / "installer-run";
  const std::string installer = installer_of_size(record, 1 << 20);
  HttpRoute held;
  // 300 << 10 is 307200 bytes, after which the server holds back the rest until released.
  held.hold_after = 300 << 10;
  json info = offer(w, installer, held);

  // start returns at once with a pending reply, so the test can watch the file while the download
  // is held.
  auto reply = w.gui().start("update_run", run_args(info));
  // The first 300 KiB are on disk; after 150 ms more the next piece makes
  // an event.
  const fs::path file = w.installer_dir() / "tarnwick-setup-2.1.0.exe";
  ASSERT_TRUE(wait_for_size(file, 300 << 10));
  // Unverified, the file is nobody's program yet.
  EXPECT_EQ(mode_of(file), 0600u);
  std::this_thread::sleep_for(200ms);
  // Sending the remaining bytes lets the download, the verification and the installer start
  // finish.
  w.https().release(kInstallerPath);
  Reply r = reply.get();
  EXPECT_TRUE(r.ok) << r.text;
  EXPECT_EQ(r.value, nullptr);
  // Exit code 0 shows the program ended after starting the installer.
  EXPECT_EQ(w.gui().window().exit_code(), 0);

  const std::vector<json> events = progress(w);
  // At least one download event, then verify, then install.
  ASSERT_GE(events.size(), 3u);
  uint64_t last = 0;
  // Every event but the last two is a download event with the full size as total. Each reports at
  // least 256 KiB more than the one before, so in a 1 MiB download they stay spaced out.
  for (size_t i = 0; i + 2 < events.size(); ++i) {
    EXPECT_EQ(events[i]["phase"], "download");
    EXPECT_EQ(events[i]["total"], installer.size());
    EXPECT_GE(events[i]["received"].get<uint64_t>(), last + (256 << 10));
    last = events[i]["received"].get<uint64_t>();
  }
  // Verify reports the whole size received. Install reports 0 with a null total.
  EXPECT_EQ(events[events.size() - 2], event("verify", installer.size(), installer.size()));
  EXPECT_EQ(events.back(), event("install", 0, nullptr));

  // Started detached (a session of its own) with "/S" alone, from the
  // private folder.
  const auto lines = UpdaterWorld::wait_for_record(record);
  // The fake installer's record has five lines: the argument count, each argument, two id lines
  // and its own path.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "argc=1");
  EXPECT_EQ(lines[1], "arg=/S");
  // The value on the third line equals the session id on the fourth, which is what the message
  // calls being the session leader. That session differs from this test's own.
  EXPECT_EQ(lines[2].substr(4), lines[3].substr(4)) << "session leader";
  EXPECT_NE(lines[3], "sid=" + std::to_string(::getsid(0)));
  EXPECT_EQ(lines[4], "self=" + file.string());
  struct stat st;
  // The private folder is owner-only, and the verified file becomes owner-executable 0700 with the
  // exact bytes served.
  ASSERT_EQ(::stat(w.installer_dir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(read_text(file), installer);
  EXPECT_EQ(mode_of(file), 0700u);
}

TEST(UpdateRun, RefusesMissingArgumentsBeforeAnythingRuns) {
  UpdaterWorld w;
  EXPECT_EQ(w.gui().fails("update_run", R"({"sha256":"x"})"),
            "invalid args `url` for command `update_run`: command update_run missing required "
            "key url");
  // A checksum of the wrong JSON type is refused by argument parsing, like a missing key.
  EXPECT_EQ(w.gui().fails("update_run", R"({"url":"https://x/a.exe","sha256":7})"),
            "invalid args `sha256` for command `update_run`: invalid type: integer `7`, expected "
            "a string");
  // A refused call claimed nothing.
  EXPECT_EQ(w.gui().fails("update_run", run_args("https://x/a.exe", ""))["key"],
            "err.updateVerify");
}

TEST(UpdateRun, ASmallInstallerWithoutLengthSendsNoDownloadEvent) {
  UpdaterWorld w;
  const fs::path record = w.sandbox().root() / "installer-run";
  const std::string installer = UpdaterWorld::fake_installer(record);
  HttpRoute no_length;
  no_length.send_length = false;
  // With no length sent, no download event is expected; verify reports a null total.
  json info = offer(w, installer, no_length);
  // Checksums are compared without regard to case or surrounding blanks.
  std::string sha = info["sha256"].get<std::string>();
  for (char& c : sha) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // An uppercase checksum with a trailing newline is accepted.
  w.gui().ok("update_run", run_args(info["downloadUrl"].get<std::string>(), sha + "\n"));
  EXPECT_EQ(progress(w), (std::vector<json>{event("verify", installer.size(), nullptr),
                                            event("install", 0, nullptr)}));
  EXPECT_FALSE(UpdaterWorld::wait_for_record(record).empty());
}

TEST(UpdateRun, DownloadsOnlyWhatACheckOfThisRunOffered) {
  UpdaterWorld w;
  const std::string installer = "#!/bin/sh\nexit 0\n";
  json info = offer(w, installer);
  const std::string url = info["downloadUrl"];
  const std::string sha = info["sha256"];
  const std::string other_sha(64, '0');
  // The url and checksum must match this run's offer as a pair: a valid but different checksum,
  // another file, or the same address with a bare "?" added are each refused.
  const std::pair<std::string, std::string> not_offered[] = {
      {url, other_sha},
      {w.https().url("/download/evil.exe"), sha},
      {url + "?", sha},
  };
  for (const auto& [u, s] : not_offered) {
    EXPECT_EQ(w.gui().fails("update_run", run_args(u, s)),
              err_payload("err.updateDownload",
                          "下载安装包失败: 安装包地址与校验值不是本次更新检查提供的"))
        << u;
  }
  for (const char* bad :
       {"", "abc", "not hex at all, but sixty-four characters long............."}) {
    EXPECT_EQ(
        w.gui().fails("update_run", run_args(url, bad)),
        err_payload("err.updateVerify", "安装包校验值无效(须为 64 位十六进制数字),已中止升级"))
        << bad;
  }
  // None of these refusals fetched anything or created the private folder.
  EXPECT_EQ(w.https().hits(kInstallerPath), 0u);
  EXPECT_FALSE(fs::exists(w.installer_dir()));

  // A new run of the program has offered nothing.
  w.restart(w.net());
  EXPECT_EQ(w.gui().fails("update_run", run_args(url, sha))["key"], "err.updateDownload");
  EXPECT_EQ(w.https().hits(kInstallerPath), 0u);
  EXPECT_EQ(w.gui().window().exit_code(), std::nullopt);
}

TEST(UpdateRun, AWrongChecksumDeletesTheFileAndAllowsANewRun) {
  UpdaterWorld w;
  const fs::path record = w.sandbox().root() / "installer-run";
  const std::string installer = UpdaterWorld::fake_installer(record);
  json info = offer(w, installer);
  // Served bytes differ from the offered checksum, so verification fails after the download.
  w.https().route(kInstallerPath, body_route(installer + "# tampered\n"));
  EXPECT_EQ(w.gui().fails("update_run", run_args(info)),
            err_payload("err.updateVerify", kVerifyMsg));
  // The failed file is deleted, the program keeps running and the last event is verify, never
  // install.
  EXPECT_FALSE(fs::exists(w.installer_dir() / "tarnwick-setup-2.1.0.exe"));
  EXPECT_EQ(w.gui().window().exit_code(), std::nullopt);
  EXPECT_EQ(progress(w).back()["phase"], "verify");

  // With the right bytes the same offer succeeds, which shows the failure released the claim.
  w.https().route(kInstallerPath, body_route(installer));
  w.gui().ok("update_run", run_args(info));
  EXPECT_EQ(w.gui().window().exit_code(), 0);
  EXPECT_FALSE(UpdaterWorld::wait_for_record(record).empty());
}

TEST(UpdateRun, ASecondRunIsRefusedWhileOneDownloads) {
  UpdaterWorld w;
  // A 4 MiB installer held after 1 MiB keeps the first run mid-download while the second call is
  // made.
  const std::string installer = "#!/bin/sh\nexit 0\n" + std::string(4 << 20, '#');
  HttpRoute held;
  held.hold_after = 1 << 20;
  json info = offer(w, installer, held);
  auto first = w.gui().start("update_run", run_args(info));
  // The first request has reached the server before the second call is tried.
  ASSERT_TRUE(w.https().wait_for_hits(kInstallerPath, 1));
  EXPECT_EQ(w.gui().fails("update_run", run_args(info)),
            err_payload("err.updateBusy", "升级已在进行中"));
  w.https().release(kInstallerPath);
  EXPECT_TRUE(first.get().ok);
  // Exactly one request shows the refused second run fetched nothing.
  EXPECT_EQ(w.https().hits(kInstallerPath), 1u);
}

TEST(UpdateRun, FailedDownloadsSayWhyLeaveNoFileAndClearTheWayForAnotherRun) {
  UpdaterWorld w;
  const std::string installer = "#!/bin/sh\nexit 0\n" + std::string(1 << 20, '#');
  const fs::path file = w.installer_dir() / "tarnwick-setup-2.1.0.exe";
  HttpRoute stalled_body;
  stalled_body.hold_after = 100 << 10;
  HttpRoute silent;
  silent.never_answer = true;
  HttpRoute cut;
  cut.cut_after = 100 << 10;
  HttpRoute missing = body_route("gone", 404);
  struct Case {
    const char* what;
    HttpRoute route;
    std::string msg_prefix;
  };
  const Case cases[] = {
      {"stall in the body", stalled_body, "下载安装包失败: 读取超时"},
      {"no answer at all", silent, "下载安装包失败: 读取超时"},
      {"cut", cut, "下载安装包失败: 连接中断: "},
      {"404", missing, "下载安装包失败: The requested URL returned error: 404"},
  };
  json info = offer(w, installer);
  for (const Case& c : cases) {
    HttpRoute route = c.route;
    // Only routes with status 200 get the installer as their body, and the 404 route keeps its
    // "gone".
    if (route.status == 200) route.body = std::make_shared<const std::string>(installer);
    w.https().route(kInstallerPath, route);
    json failure = w.gui().fails("update_run", run_args(info));
    EXPECT_EQ(failure["key"], "err.updateDownload") << c.what;
    EXPECT_TRUE(failure["msg"].get<std::string>().starts_with(c.msg_prefix))
        << c.what << ": " << failure["msg"];
    EXPECT_FALSE(fs::exists(file)) << c.what;
    // The private folder may remain, but only if it is empty.
    EXPECT_TRUE(!fs::exists(w.installer_dir()) || fs::is_empty(w.installer_dir())) << c.what;
  }
  EXPECT_EQ(w.gui().window().exit_code(), std::nullopt);
  // Each failure gave the claim back: the next run goes through.
  w.https().route(kInstallerPath, body_route(installer));
  w.gui().ok("update_run", run_args(info));
}

TEST(UpdateRun, FollowsARedirectToTheInstallerOverPlainHttp) {
  UpdaterWorld w;
  const fs::path record = w.sandbox().root() / "installer-run";
  const std::string installer = UpdaterWorld::fake_installer(record);
  w.http().route("/files/setup.exe", body_route(installer));
  // The service's asset points to plain http with a query, and that address is then redirected to
  // /files/setup.exe.
  w.serve_trovehost("v2.1.0", "tarnwick-setup-2.1.0.exe", w.http().url("/dl/setup.exe?token=1"),
                    "sha256:" + sha256_hex(installer));
  w.http().route("/dl/setup.exe", redirect_route("/files/setup.exe"));
  json info = w.gui().ok("update_check");
  ASSERT_EQ(info["source"], "trovehost");
  w.gui().ok("update_run", run_args(info));
  // Named after the address asked for, without its query.
  EXPECT_EQ(read_text(w.installer_dir() / "setup.exe"), installer);
  EXPECT_FALSE(UpdaterWorld::wait_for_record(record).empty());
}

TEST(UpdateRun, AnInstallerThatCannotStartIsReported) {
  UpdaterWorld w;
  // The text is neither a script nor a binary, so starting it fails with Exec format error.
  json info = offer(w, "not a program\n");
  json failure = w.gui().fails("update_run", run_args(info));
  EXPECT_EQ(failure, err_payload("err.updateSpawn", "启动安装程序失败: Exec format error"));
  // The verified file is kept, the program keeps running and install is never announced.
  EXPECT_TRUE(fs::exists(w.installer_dir() / "tarnwick-setup-2.1.0.exe"));
  EXPECT_EQ(w.gui().window().exit_code(), std::nullopt);
  EXPECT_EQ(progress(w).back()["phase"], "verify");
}

TEST(UpdateRun, ThePrivateFolderIsNeverALinkAndNoLinkInItIsFollowed) {
  UpdaterWorld w;
  const fs::path record = w.sandbox().root() / "installer-run";
  const std::string installer = UpdaterWorld::fake_installer(record);
  json info = offer(w, installer);

  // A link in place of the folder: refused, nothing written through it.
  const fs::path elsewhere = w.sandbox().root() / "elsewhere";
  fs::create_directories(elsewhere);
  // A symlink takes the private folder's place and points to a real folder elsewhere.
  fs::create_symlink(elsewhere, w.installer_dir());
  json failure = w.gui().fails("update_run", run_args(info));
  // The run is refused with a message naming the folder as a symbolic link, and nothing is written
  // to the link's target.
  EXPECT_EQ(failure, err_payload("err.updateDownload",
                                 "创建临时文件失败 " + w.installer_dir().string() + ": " +
                                     w.installer_dir().string() + " 是符号链接"));
  EXPECT_TRUE(fs::is_empty(elsewhere));
  fs::remove(w.installer_dir());

  // Our own folder with loose rights is made private; a link at the
  // installer's name is replaced, its target left alone.
  fs::create_directories(w.installer_dir());
  // perms::all is 0777. The run narrows it to owner_all, 0700.
  fs::permissions(w.installer_dir(), fs::perms::all);
  const fs::path victim = w.sandbox().root() / "victim";
  write_text(victim, "keep me");
  // A link at the installer's own name points to a file outside. The run replaces the link and
  // leaves the file it pointed to unchanged.
  fs::create_symlink(victim, w.installer_dir() / "tarnwick-setup-2.1.0.exe");
  w.gui().ok("update_run", run_args(info));
  EXPECT_EQ(read_text(victim), "keep me");
  EXPECT_EQ(fs::status(w.installer_dir()).permissions(), fs::perms::owner_all);
  EXPECT_FALSE(fs::is_symlink(w.installer_dir() / "tarnwick-setup-2.1.0.exe"));
  EXPECT_FALSE(UpdaterWorld::wait_for_record(record).empty());
}

TEST(InstallerFileName, TakesTheLastPartOfTheAddressOrTheFallback) {
  // The last path part is taken without its query. A percent escape and a "#fragment" stay as they
  // are, and text without a scheme is used whole. An empty part, "." or "..", a colon, a
  // backslash, a control character (newline, DEL, U+0085) and a name over 120 n's give the
  // fallback. Forty 0xE5 bytes are kept.
  const std::pair<std::string, std::string> cases[] = {
      {"https://h/d/setup-2.1.0.exe?x=1", "setup-2.1.0.exe"},
      {"https://h/d/a%20b.exe#frag", "a%20b.exe#frag"},
      {"setup.exe", "setup.exe"},
      {"https://h/d/", "tarnwick-setup-update.exe"},
      {"https://h/d/?x=1", "tarnwick-setup-update.exe"},
      {"https://h/d/.", "tarnwick-setup-update.exe"},
      {"https://h/d/..", "tarnwick-setup-update.exe"},
      {"https://h/d/a:b.exe", "tarnwick-setup-update.exe"},
      {"https://h/d/a\\b.exe", "tarnwick-setup-update.exe"},
      {"https://h/d/a\nb.exe", "tarnwick-setup-update.exe"},
      {"https://h/d/a\x7f.exe", "tarnwick-setup-update.exe"},
      {"https://h/d/a\xc2\x85.exe", "tarnwick-setup-update.exe"},
      {"https://h/d/" + std::string(120, 'n'), std::string(120, 'n')},
      {"https://h/d/" + std::string(121, 'n'), "tarnwick-setup-update.exe"},
      {"https://h/d/" + std::string(40, '\xe5'), std::string(40, '\xe5')},
  };
  for (const auto& [url, name] : cases) {
    EXPECT_EQ(update::installer_file_name(url), name) << escaped(url);
  }
}

}  // namespace
}  // namespace tw::gui::test
