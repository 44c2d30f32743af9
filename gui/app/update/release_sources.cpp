/*
 * Turns the two release sources' replies into UpdateCandidates. reply_text rejects failed requests
 * and error statuses and gives the body as text. Each candidate function parses that text strictly
 * as a JSON object, then checks the version with parse_version and the digest with sha256_digits.
 * The maker's manifest gives only a version and a digest, so its installer address is built from
 * the download folder. The service's reply lists assets, and the matching entry supplies the
 * address.
 */
#include "app/update/release_sources.h"

#include <algorithm>

#include "app/update/addresses.h"
#include "app/update/version_triple.h"
#include "base/hex.h"
#include "base/utf8.h"
#include "core/support/json_file.h"

namespace tw::gui::update {
namespace {

constexpr std::string_view kDigestPrefix = "sha256:";

// The value under `key`, or nothing when the object has none.
const json* member(const json& object, std::string_view key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

Result<std::string> required_text(const json& object, std::string_view key) {
  const json* value = member(object, key);
  if (value == nullptr) return Error("缺少 " + std::string(key));
  if (!value->is_string()) return Error(std::string(key) + " 不是文本");
  return value->get<std::string>();
}

Result<json> parse_object(std::string_view text) {
  TW_TRY_ASSIGN(auto value, parse_json_strict(text));
  if (!value.is_object()) return Error("回复不是 JSON 对象");
  return value;
}

// Both sources rely on this name: the manifest's address is built from it, and the service's
// assets are searched for it.
std::string installer_name(std::string_view version) {
  return "tarnwick-setup-" + std::string(version) + ".exe";
}

}  // namespace

HttpRequest vantrel_request(const std::string& url, milliseconds timeout) {
  return HttpRequest{url, {}, user_agent(), timeout};
}

HttpRequest trovehost_request(const std::string& url, milliseconds timeout) {
  // The only difference from the manifest request is this Accept header.
  return HttpRequest{url, {"Accept: application/vnd.trovehost+json"}, user_agent(), timeout};
}

// 64 hexadecimal digits in either case, lowered; nothing otherwise.
std::optional<std::string> sha256_digits(std::string_view text) {
  // The length is checked first, so a 63- or 65-character string gives nothing, and so does any
  // string holding a character such as 'g'.
  if (text.size() != 64 || !std::all_of(text.begin(), text.end(), is_hex_digit)) {
    return std::nullopt;
  }
  std::string lowered(text);
  for (char& c : lowered) {
    // Only A to F need lowering; digits are left as they are.
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered;
}

Result<std::string> reply_text(Result<HttpResponse> reply) {
  TW_TRY_ASSIGN(const auto response, std::move(reply));
  // Any other status, 1xx to 3xx included, passes and its body is treated as the answer.
  if (response.status >= 400 && response.status <= 599) {
    return Error("HTTP 状态 " + std::to_string(response.status));
  }
  // Invalid UTF-8 is replaced rather than refused, so the strict JSON parse decides whether the
  // reply is usable.
  return lossy_utf8(response.body);
}

Result<UpdateCandidate> vantrel_candidate(std::string_view text, std::string_view download_folder) {
  TW_TRY_ASSIGN(auto manifest, parse_object(text));
  TW_TRY_ASSIGN(auto version, required_text(manifest, "version"));
  TW_TRY_ASSIGN(auto sha256, required_text(manifest, "sha256"));
  // The version is only validated; it is kept as the source wrote it, and the installer name uses
  // that same text.
  if (!parse_version(version)) return Error("版本号无效: " + version);
  auto digits = sha256_digits(sha256);
  if (!digits) return Error("sha256 无效");
  // download_folder is joined with no separator, so it must end in "/" itself.
  return UpdateCandidate{version, std::string(download_folder) + installer_name(version),
                         std::move(*digits), kVantrelSource};
}

Result<UpdateCandidate> trovehost_candidate(std::string_view text) {
  TW_TRY_ASSIGN(auto release, parse_object(text));
  TW_TRY_ASSIGN(auto tag, required_text(release, "tag_name"));
  const json* assets = member(release, "assets");
  if (assets == nullptr || !assets->is_array()) return Error("assets 不是数组");
  // Every asset is read, so a malformed one makes the whole reply invalid.
  struct Asset {
    std::string name;
    std::string url;
    std::optional<std::string> digest;
  };
  std::vector<Asset> listed;
  for (const json& item : *assets) {
    if (!item.is_object()) return Error("asset 不是对象");
    TW_TRY_ASSIGN(auto name, required_text(item, "name"));
    TW_TRY_ASSIGN(auto url, required_text(item, "browser_download_url"));
    std::optional<std::string> digest;
    // A missing or null digest is allowed at this stage; only the chosen asset must have one.
    if (const json* d = member(item, "digest"); d != nullptr && !d->is_null()) {
      if (!d->is_string()) return Error("digest 不是文本");
      digest = d->get<std::string>();
    }
    listed.push_back(Asset{std::move(name), std::move(url), std::move(digest)});
  }

  std::string_view version = tag;
  while (version.starts_with('v')) version.remove_prefix(1);
  if (!parse_version(version)) return Error("版本号无效: " + tag);
  const std::string wanted = installer_name(version);
  // If several assets share the wanted name, the first one in the list wins.
  auto asset =
      std::find_if(listed.begin(), listed.end(), [&](const Asset& a) { return a.name == wanted; });
  if (asset == listed.end()) return Error("没有安装包 " + wanted);
  if (!asset->digest || !asset->digest->starts_with(kDigestPrefix)) {
    return Error("安装包没有 sha256 摘要");
  }
  // The digest must be exactly "sha256:" followed by 64 hexadecimal digits, with nothing before
  // the prefix.
  auto digits = sha256_digits(std::string_view(*asset->digest).substr(kDigestPrefix.size()));
  if (!digits) return Error("安装包的 sha256 摘要无效");
  // The candidate's version is the tag with its leading 'v's removed.
  return UpdateCandidate{std::string(version), asset->url, std::move(*digits), kTrovehostSource};
}

}  // namespace tw::gui::update
