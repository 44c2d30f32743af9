// The processes a program under test runs, as /proc lists them: its whole
// family, and the web processes WebKit starts for its page.
#pragma once

#include <sys/types.h>

#include <vector>

namespace tw::test {

// Process `root` and every process below it.
std::vector<pid_t> process_family(pid_t root);

// The live web processes WebKit runs for program `pid` (one that has ended
// and is not reaped yet is left out).
std::vector<pid_t> web_processes(pid_t pid);

}  // namespace tw::test
