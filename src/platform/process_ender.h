// The forced end of our own daemon: its whole process group killed, but only
// after the id has been checked to lead its own group and to run our own
// program, so that a damaged pid file never makes us signal anything else.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/error.h"

namespace tw::platform {

// What a forced end came to: done, or the reason it was not done (a refusal
// or the system's error text).
struct EndOutcome {
  bool ended = false;
  std::string reason;
};

class ProcessEnder {
 public:
  virtual ~ProcessEnder() = default;
  // Ends process `pid` and its group by force, but only while its working
  // folder is `working_folder`. The error means that the end could not be
  // attempted at all.
  virtual Result<EndOutcome> end_group(uint32_t pid,
                                       const std::filesystem::path& working_folder) = 0;
};

// kill(-pid, SIGKILL), sent only when 2 <= pid <= INT32_MAX, pid leads its
// own process group, /proc/pid/exe names exactly `program` (by default this
// process's own executable; a file replaced since it started counts) and
// /proc/pid/cwd is the given working folder.
class OwnProgramEnder : public ProcessEnder {
 public:
  explicit OwnProgramEnder(std::optional<std::filesystem::path> program = std::nullopt);
  Result<EndOutcome> end_group(uint32_t pid, const std::filesystem::path& working_folder) override;

 private:
  std::optional<std::filesystem::path> program_;
};

}  // namespace tw::platform
