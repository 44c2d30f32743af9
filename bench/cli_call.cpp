// A benchmark tool: runs one command of the command-line program inside this
// process, exactly as the program's entry runs it (the start-up check, the
// parse, the command, its report on standard output), and times it the way
// gui_call times a desktop call. The desktop calls are measured inside a
// running process; this measures the command-line program's own work the
// same way, without the process start and exit that only it pays.
//
//   cli_call [--warm] [--timing] COMMAND [ARGS...]
//
// --warm runs the command once untimed first, as gui_call --warm makes one
// call first; --timing prints "elapsed_ns T" on standard error. The exit code
// is the command's.
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "cli/cli_main.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  bool warm = false;
  bool timing = false;
  size_t i = 0;
  for (; i < args.size() && args[i].starts_with("--"); ++i) {
    if (args[i] == "--warm") {
      warm = true;
    } else if (args[i] == "--timing") {
      timing = true;
    } else {
      break;
    }
  }
  if (i >= args.size()) {
    std::cerr << "usage: cli_call [--warm] [--timing] COMMAND [ARGS...]\n";
    return 2;
  }
  // The command line as the program sees it, its own name first.
  std::vector<std::string> command{"tarnwick"};
  command.insert(command.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());

  if (warm) tw::cli::cli_main(command);
  const auto start = std::chrono::steady_clock::now();
  const int code = tw::cli::cli_main(command);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  if (timing) {
    std::fprintf(stderr, "elapsed_ns %lld\n",
                 static_cast<long long>(
                     std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()));
  }
  return code;
}
