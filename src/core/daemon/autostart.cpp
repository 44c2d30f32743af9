#include "core/daemon/autostart.h"

#include <fmt/format.h>

#include <vector>

#include "base/path_text.h"
#include "base/utf8.h"
#include "core/vault/vault_paths.h"
#include "platform/autostart_entry.h"
#include "platform/environment.h"

namespace tw {
namespace {

namespace fs = std::filesystem;

constexpr const char* kDefaultName = "tarnwick";
constexpr const char* kFormerName = "Ombrel";

// The name becomes NAME.desktop in the autostart folder, so it must stay one
// plain file name there.
bool is_safe_file_name(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '/' || u < 0x20 || u == 0x7F) return false;
  }
  return true;
}

// The name for a message: control characters as \xNN.
std::string shown_name(const std::string& name) {
  std::string out;
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) {
      out += fmt::format("\\x{:02x}", u);
    } else {
      out += c;
    }
  }
  return out;
}

// The entry file of `name`, or an error for an unusable name or folder.
Result<fs::path> entry_file(const std::string& name) {
  if (!is_safe_file_name(name)) {
    return Error(fmt::format("自启动项名称不能用作文件名:\"{}\"(TARNWICK_AUTOSTART_VALUE)",
                             shown_name(name)));
  }
  TW_TRY_ASSIGN(auto dir, platform::autostart_dir());
  return dir / (name + ".desktop");
}

std::vector<std::string> autostart_command(const fs::path& exe) {
  return {path_text(exe), "start", "--boot"};
}

// A login session does not read the shell start-up files that may set
// TARNWICK_HOME: the entry carries it, absolute as `start` hands it to the
// daemon, so that the daemon started at login serves this data folder.
platform::EntryEnvironment autostart_environment() {
  if (!platform::env_var("TARNWICK_HOME")) return {};
  fs::path home = data_dir();
  if (home.is_relative()) {
    if (auto cwd = platform::current_dir()) home = (*cwd / home).lexically_normal();
  }
  return {{"TARNWICK_HOME", path_text(home)}};
}

// Under the default name the former product's entry goes too; a custom name
// means a second installation, whose neighbour is left alone.
void remove_former_entry() {
  if (autostart_value_name() != kDefaultName) return;
  auto file = entry_file(kFormerName);
  if (file) (void)platform::delete_autostart_entry_file(*file);
}

}  // namespace

std::string autostart_value_name() {
  auto value = platform::env_var("TARNWICK_AUTOSTART_VALUE");
  if (value && is_valid_utf8(*value)) return *value;
  return kDefaultName;
}

std::string autostart_command_line(const fs::path& exe) {
  std::string line;
  for (const auto& [name, value] : autostart_environment()) {
    const bool blank = value.empty() || value.find_first_of(" \t\"") != std::string::npos;
    line +=
        blank ? fmt::format("env {}=\"{}\" ", name, value) : fmt::format("env {}={} ", name, value);
  }
  return line + fmt::format("\"{}\" start --boot", path_text(exe));
}

Status write_autostart_entry(bool enable, const fs::path& exe) {
  TW_TRY_ASSIGN(auto file, entry_file(autostart_value_name()));
  if (enable) {
    const platform::AutostartEntry entry{
        .name = "tarnwick",
        .comment = "登录时启动 tarnwick 后台守护进程",
        .command = autostart_command(exe),
        .env = autostart_environment(),
    };
    if (Status s = platform::write_autostart_entry_file(file, entry); !s) {
      return std::move(s).error().context("写入自启动项失败");
    }
  } else if (Status s = platform::delete_autostart_entry_file(file); !s) {
    return std::move(s).error().context("删除自启动项失败");
  }
  remove_former_entry();
  return ok();
}

Result<bool> autostart_query(const fs::path& exe) {
  TW_TRY_ASSIGN(auto file, entry_file(autostart_value_name()));
  auto entry = platform::read_autostart_entry_file(file);
  if (!entry) return std::move(entry).error().context("读取自启动项失败");
  if (!entry->has_value()) return false;
  const platform::AutostartEntry& found = **entry;
  return !found.hidden && found.command == autostart_command(exe) &&
         found.env == autostart_environment();
}

}  // namespace tw
