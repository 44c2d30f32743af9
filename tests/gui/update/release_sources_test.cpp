// What each release source's answer makes: a candidate, or nothing.
#include "app/update/release_sources.h"

#include <gtest/gtest.h>

#include "core/support/json_file.h"

namespace tw::gui::update {
namespace {

// Both are 64 hex digits. kUpper shows that checksums come back lowercased, since every expected
// candidate carries kLower.
const std::string kUpper = std::string(64, 'A');
const std::string kLower = std::string(64, 'a');

// The version keeps its leading v. The installer name "tarnwick-setup-" + version + ".exe" is
// appended to the folder, the uppercase checksum is lowercased and an unknown key such as "x" is
// ignored.
TEST(VantrelCandidate, NamesTheInstallerInTheDownloadFolderAfterTheVersionAsGiven) {
  auto c = vantrel_candidate(R"({"version":"v2.1.0","sha256":")" + kUpper + R"(","x":[1]})",
                             "https://dl.example/download/");
  ASSERT_TRUE(c) << c.error().render();
  EXPECT_EQ(*c, (UpdateCandidate{"v2.1.0", "https://dl.example/download/tarnwick-setup-v2.1.0.exe",
                                 kLower, kVantrelSource}));
  // The folder carries its own slash; none is added.
  auto bare = vantrel_candidate(R"({"version":"2.1.0","sha256":")" + kLower + R"("})",
                                "https://dl.example/dl");
  ASSERT_TRUE(bare);
  // Without a trailing slash the name is glued straight onto "dl".
  EXPECT_EQ(bare->download_url, "https://dl.example/dltarnwick-setup-2.1.0.exe");
}

// Refused are: a missing key, a duplicate key, a non-string version, a two-part version, a
// checksum of 63 or 65 digits or with a non-hex letter, a null checksum, text or a second object
// after the object, a leading byte-order mark, a top-level array and empty text.
TEST(VantrelCandidate, RefusesManifestsThatAreNotExactlyRight) {
  const std::string ok_sha = R"("sha256":")" + kLower + R"(")";
  const std::string cases[] = {
      R"({"version":"2.1.0"})",
      R"({)" + ok_sha + "}",
      R"({"version":"2.1.0",)" + ok_sha + R"(,"version":"2.2.0"})",
      R"({"version":2,)" + ok_sha + "}",
      R"({"version":"2.1",)" + ok_sha + "}",
      R"({"version":"2.1.0","sha256":")" + std::string(63, 'a') + R"("})",
      R"({"version":"2.1.0","sha256":")" + std::string(65, 'a') + R"("})",
      R"({"version":"2.1.0","sha256":")" + std::string(63, 'a') + R"(g"})",
      R"({"version":"2.1.0","sha256":null})",
      R"({"version":"2.1.0",)" + ok_sha + "} x",
      R"({"version":"2.1.0",)" + ok_sha + "}{}",
      "\xEF\xBB\xBF{\"version\":\"2.1.0\"," + ok_sha + "}",
      R"(["2.1.0",")" + kLower + R"("])",
      "",
  };
  for (const std::string& text : cases) {
    EXPECT_FALSE(vantrel_candidate(text, "https://dl/")) << text;
  }
  // Blanks around the object, including CR, LF and tab, are accepted.
  EXPECT_TRUE(vantrel_candidate(" \r\n\t{\"version\":\"2.1.0\"," + ok_sha + "}\n", "https://dl/"));
}

// Builds a release body that holds only tag_name and assets.
std::string release(const std::string& tag, const json& assets) {
  return json{{"tag_name", tag}, {"assets", assets}}.dump();
}

// Passing a discarded json leaves the digest key out entirely, unlike null, which writes "digest":
// null.
json asset(const std::string& name, const json& digest, const std::string& url = "u") {
  json a = {{"name", name}, {"browser_download_url", url}};
  if (!digest.is_discarded()) a["digest"] = digest;
  return a;
}

// Names must match in exact case, so the ".EXE" asset is skipped. Of the two exact matches the
// first one ("first") wins, its uppercase digest is returned lowercased and the tag loses its v.
TEST(TrovehostCandidate, TakesTheFirstAssetOfTheWantedNameWithItsDigest) {
  auto c = trovehost_candidate(release(
      "v2.1.0", json::array({asset("tarnwick-setup-2.1.0.EXE", "sha256:" + kLower, "case"),
                             asset("tarnwick-setup-2.1.0.exe", "sha256:" + kUpper, "first"),
                             asset("tarnwick-setup-2.1.0.exe", "sha256:" + kLower, "second")})));
  ASSERT_TRUE(c) << c.error().render();
  EXPECT_EQ(*c, (UpdateCandidate{"2.1.0", "first", kLower, kTrovehostSource}));
  // Every leading lowercase v goes, nothing else.
  auto vv = trovehost_candidate(
      release("vv2.1.0", json::array({asset("tarnwick-setup-2.1.0.exe", "sha256:" + kLower)})));
  ASSERT_TRUE(vv);
  EXPECT_EQ(vv->version, "2.1.0");
}

TEST(TrovehostCandidate, RefusesReleasesWithoutAUsableInstaller) {
  const json discard = json(json::value_t::discarded);
  const std::string name = "tarnwick-setup-2.1.0.exe";
  // An uppercase V is not stripped, and the release is refused. Also refused are a "SHA256:"
  // prefix, a null, missing or numeric digest, a digest one digit short or long, and only another
  // version's asset. A later asset lacking browser_download_url spoils the release even after a
  // good match. So do null or missing assets and text after the object.
  const std::string cases[] = {
      release("V2.1.0", json::array({asset("tarnwick-setup-V2.1.0.exe", "sha256:" + kLower)})),
      release("2.1.0", json::array({asset(name, "SHA256:" + kLower)})),
      release("2.1.0", json::array({asset(name, nullptr)})),
      release("2.1.0", json::array({asset(name, discard)})),
      release("2.1.0", json::array({asset(name, "sha256:" + std::string(63, 'a'))})),
      release("2.1.0", json::array({asset(name, "sha256:" + kLower + "0")})),
      release("2.1.0", json::array({asset("tarnwick-setup-2.1.1.exe", "sha256:" + kLower)})),
      release("2.1.0", json::array({asset(name, 5)})),
      release("2.1.0", json::array({asset(name, "sha256:" + kLower), json{{"name", "x"}}})),
      release("2.1.0", nullptr),
      json{{"tag_name", "2.1.0"}}.dump(),
      release("2.1.0", json::array()) + "x",
  };
  for (const std::string& text : cases) {
    EXPECT_FALSE(trovehost_candidate(text)) << text;
  }
}

// Error statuses and transport errors give no text, while 304 with an empty body is accepted. The
// byte 0xFF, invalid in UTF-8, becomes the replacement character EF BF BD.
TEST(ReplyText, RefusesErrorStatusesAndReplacesInvalidBytes) {
  EXPECT_FALSE(reply_text(HttpResponse{404, "{}"}));
  EXPECT_FALSE(reply_text(HttpResponse{500, "{}"}));
  EXPECT_FALSE(reply_text(Error("connection refused")));
  auto text = reply_text(HttpResponse{200,
                                      "a\xFF"
                                      "b"});
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_TRUE(reply_text(HttpResponse{304, ""}));
}

}  // namespace
}  // namespace tw::gui::update
