#include "app/update/installer_file.h"

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/private_folder.h"
#include "platform/process.h"

namespace tw::gui::update {
namespace {

// C0 controls, DEL, and the C1 controls in their UTF-8 form.
bool has_control_character(std::string_view name) {
  for (size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7F) return true;
    if (c == 0xC2 && i + 1 < name.size()) {
      const auto next = static_cast<unsigned char>(name[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

}  // namespace

std::string installer_file_name(std::string_view url) {
  const size_t slash = url.rfind('/');
  std::string_view name = slash == std::string_view::npos ? url : url.substr(slash + 1);
  name = name.substr(0, name.find('?'));
  const bool unusable =
      name.empty() || name == "." || name == ".." || name.size() > kLongestInstallerName ||
      name.find_first_of("\\:") != std::string_view::npos || has_control_character(name);
  return std::string(unusable ? kFallbackInstallerName : name);
}

std::filesystem::path installer_folder() {
  return platform::user_temp_folder("tarnwick");
}

Status spawn_installer(const std::filesystem::path& path) {
  platform::ChildSpec spec;
  spec.program = path.string();
  spec.args = {"/S"};
  // Another thread's child may still hold the just-written file open until
  // its own exec closes it; the system then refuses to run the file for a
  // moment.
  for (int attempt = 0;; ++attempt) {
    auto pid = platform::spawn_detached(spec, platform::DetachedStreams::inherit);
    if (pid) {
      platform::reap_in_background(*pid);
      return ok();
    }
    const bool busy = pid.error().errno_value() == ETXTBSY;
    if (!busy || attempt >= 20) return std::move(pid).error();
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
}

}  // namespace tw::gui::update
