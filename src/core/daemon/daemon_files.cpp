/*
 * Builds the control-file paths under the data folder, parses daemon.pid's text, and writes the
 * pid file and log lines. Write failures are swallowed so that neither the heartbeat nor logging
 * can end the daemon.
 */
#include "core/daemon/daemon_files.h"

#include <fmt/format.h>

#include <cstdint>
#include <ctime>
#include <string>

#include "base/decimal.h"
#include "base/unicode_text.h"
#include "base/utf8.h"
#include "platform/files.h"
#include "platform/process_status.h"

namespace tw {

fs::path daemon_pid_path(const fs::path& root) {
  return root / "daemon.pid";
}

fs::path daemon_stop_path(const fs::path& root) {
  return root / "daemon.stop";
}

fs::path daemon_log_path(const fs::path& root) {
  return root / "daemon.log";
}

// Example: " +42\n" trims to "+42", loses the plus and gives 42. "-1" and a lone "+" fail as
// invalid digits. "4294967296" parses as 64 bits but exceeds UINT32_MAX.
Result<uint32_t> parse_daemon_pid(std::string_view text) {
  if (!is_valid_utf8(text)) return Error("stream did not contain valid UTF-8");
  std::string_view digits = trim_white_space(text);
  if (digits.empty()) return Error("cannot parse integer from empty string");
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return Error("invalid digit found in string");
  }
  const std::optional<uint64_t> value = parse_uint64(digits);
  if (!value || *value > UINT32_MAX) return Error("number too large to fit in target type");
  return static_cast<uint32_t>(*value);
}

void write_pid_file(const fs::path& root) {
  // A heartbeat means nothing after a crash: it never waits for the disk.
  (void)platform::write_file_atomic(daemon_pid_path(root), std::to_string(platform::own_pid()), {},
                                    platform::Flush::no);
}

void daemon_log(const fs::path& root, std::string_view message) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // Starts empty so that when localtime_r fails, the line is still written, opening with the two
  // blanks.
  char stamp[32] = "";
  if (localtime_r(&now, &local) != nullptr) {
    std::strftime(stamp, sizeof stamp, "%m-%d %H:%M:%S", &local);
  }
  // One write per line; the file is created when missing, its folder never.
  (void)platform::append_file(daemon_log_path(root), fmt::format("{}  {}\n", stamp, message),
                              platform::Links::refuse);
}

}  // namespace tw
