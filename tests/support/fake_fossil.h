// A stand-in for Fossil for tests of the runner and its commands.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace tw::test {

// A stand-in for Fossil named by TARNWICK_FOSSIL: it records its arguments
// (NUL-separated), folder and USER, then prints what the test put in place.
class FakeFossil {
 public:
  FakeFossil() {
    fs::create_directories(work());
    const std::string d = dir_.path().string();
    write_script(script(), "d='" + d +
                               "'\n"
                               "printf '%s\\0' \"$@\" > \"$d/args\"\n"
                               "pwd -P > \"$d/cwd\"\n"
                               "printf '%s' \"${USER-<unset>}\" > \"$d/user\"\n"
                               "if [ -f \"$d/stdout\" ]; then cat \"$d/stdout\"; fi\n"
                               "if [ -f \"$d/stderr\" ]; then cat \"$d/stderr\" >&2; fi\n"
                               "if [ -f \"$d/exit\" ]; then exit \"$(cat \"$d/exit\")\"; fi\n");
    env_.set("TARNWICK_FOSSIL", script().string());
  }
  fs::path script() const { return dir_ / "fake-fossil"; }
  // A folder to run commands in.
  fs::path work() const { return dir_ / "work"; }
  void prints(const std::string& out, const std::string& err = "", int exit_code = 0) {
    write_text(dir_ / "stdout", out);
    write_text(dir_ / "stderr", err);
    write_text(dir_ / "exit", std::to_string(exit_code));
  }
  std::vector<std::string> args() const {
    const std::string raw = read_text(dir_ / "args");
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t nul; (nul = raw.find('\0', start)) != std::string::npos; start = nul + 1) {
      out.push_back(raw.substr(start, nul - start));
    }
    return out;
  }
  std::string cwd() const { return read_text(dir_ / "cwd"); }
  std::string user() const { return read_text(dir_ / "user"); }

 private:
  TempDir dir_;
  ScopedEnv env_;
};

}  // namespace tw::test
