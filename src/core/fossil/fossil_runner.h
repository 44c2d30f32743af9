// Running the external Fossil program: locate it, run one command in a given
// folder, collect both output streams, judge the exit code.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/process.h"

namespace tw {

namespace fs = std::filesystem;

struct FossilOutput {
  unsigned exit_code = 0;
  std::string out;  // raw bytes
  std::string err;  // raw bytes
};

// TARNWICK_FOSSIL when set and not empty; else "fossil" beside the running
// program when that is a regular file; else the bare name "fossil".
std::string fossil_locate();

// The child that runs Fossil with `args` in `folder`, its environment fixed
// up (Fossil refuses to run without knowing its user); it ends with the
// thread that starts it.
platform::ChildSpec fossil_child(const fs::path& folder, const std::vector<std::string>& args);

// Runs one Fossil command in `folder`; the exit code is not judged. A run
// that finds the repository locked ("database is locked") is started again
// for up to 120 s (each run has waited inside Fossil as well); a read that
// met a commit midway ("could not parse manifest", see fossil_answer) up to 8
// times within 10 s. The error is the failed start, naming the subcommand
// (the first argument).
Result<FossilOutput> fossil_command(const fs::path& folder, const std::vector<std::string>& args);

// Standard output as UTF-8 (invalid bytes replaced), or an error on a failed
// start or a non-zero exit ("fossil {} 失败: {}" with the trimmed stderr, of
// the kind fossil_answer gives).
Result<std::string> fossil_run(const fs::path& folder, const std::vector<std::string>& args);

// fossil_run with the raw bytes of standard output.
Result<std::string> fossil_run_bytes(const fs::path& folder, const std::vector<std::string>& args);

}  // namespace tw
