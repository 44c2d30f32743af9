/*
 * Runs one upgrade: run_upgrade takes the UpgradeState claim, and upgrade then reads the checksum,
 * requires that a check of this run offered this address and checksum, downloads into a private
 * folder while sending progress events to the window, compares digests, makes the file executable,
 * starts it and ends the program. Every failure comes back as an ErrPayload, and run_upgrade then
 * releases the claim, so a later call may try again. After a successful hand-off the claim stays
 * taken.
 */
#include "app/update/update_run.h"

#include <thread>
#include <variant>

#include "app/update/installer_download.h"
#include "app/update/installer_file.h"
#include "app/update/release_sources.h"
#include "base/unicode_text.h"

namespace tw::gui::update {
namespace {

constexpr const char* kVerifyFailed = "安装包校验失败(sha256 不符),已中止升级";

// Everything after the claim; any failure gives the claim back.
std::optional<ErrPayload> upgrade(const std::string& url, const std::string& sha256,
                                  const NetSettings& net, UpgradeState& state, ShellPort& window) {
  // White space around the argument is dropped before it is read as 64 hex digits; this parsed
  // value, not the raw text, is what the offer list and the downloaded file's digest are compared
  // with.
  const auto expected = sha256_digits(trim_white_space(sha256));
  if (!expected) {
    return ErrPayload{"安装包校验值无效(须为 64 位十六进制数字),已中止升级",
                      err_key::update_verify};
  }
  // The page names the download; only what a check offered may run here.
  if (!state.was_offered(url, *expected)) {
    return ErrPayload{"下载安装包失败: 安装包地址与校验值不是本次更新检查提供的",
                      err_key::update_download};
  }

  const auto folder_path = installer_folder();
  auto folder = platform::PrivateFolder::open(folder_path);
  if (!folder) {
    return ErrPayload{"创建临时文件失败 " + folder_path.string() + ": " + folder.error().render(),
                      err_key::update_download};
  }
  const std::string name = installer_file_name(url);
  auto emit = [&](const UpdateProgress& p) { window.emit(kProgressEvent, progress_json(p)); };
  auto downloaded = download_installer(net, url, *folder, name, emit);
  // A failed download's payload is passed on unchanged.
  if (auto* failure = std::get_if<ErrPayload>(&downloaded)) return std::move(*failure);
  const auto& installer = std::get<DownloadedInstaller>(downloaded);

  // On a mismatch the downloaded file is removed (a failure to remove is ignored) before the
  // refusal.
  if (installer.sha256 != *expected) {
    (void)folder->remove_file(name);
    return ErrPayload{kVerifyFailed, err_key::update_verify};
  }
  // Only the installer whose checksum matched becomes a program.
  if (Status s = folder->set_file_mode(name, 0700); !s) {
    (void)folder->remove_file(name);
    return ErrPayload{"启动安装程序失败: " + s.error().render(), err_key::update_spawn};
  }
  // A failed start leaves the file, already executable, in the folder.
  if (Status s = spawn_installer(folder->path() / name); !s) {
    return ErrPayload{"启动安装程序失败: " + s.error().render(), err_key::update_spawn};
  }
  // The "install" event tells the page the installer has started; the pause of net.exit_pause
  // gives the page time to receive it before window.exit(0).
  emit(UpdateProgress{"install", 0, std::nullopt});
  std::this_thread::sleep_for(net.exit_pause);
  window.exit(0);
  return std::nullopt;
}

}  // namespace

std::optional<ErrPayload> run_upgrade(const std::string& url, const std::string& sha256,
                                      const NetSettings& net, UpgradeState& state,
                                      ShellPort& window) {
  // claim is one atomic exchange, so a second call made during an upgrade is refused here, before
  // any check or download.
  if (!state.claim()) return ErrPayload{"升级已在进行中", err_key::update_busy};
  auto failure = upgrade(url, sha256, net, state, window);
  // After a hand-off the claim stays: the program is ending.
  if (failure) state.release();
  return failure;
}

}  // namespace tw::gui::update
