// A parent for the tests of children that end with it:
//   hold_child MODE PROGRAM [ARGS...]
// runs PROGRAM through the spawn utility and waits for it. MODE is "bound"
// (the child ends with its parent), "bound-thread" (the same, started and
// waited for on a second thread, as the desktop program's workers do) or
// "independent". A test kills this process and looks at the child.
#include <cstdio>
#include <string>
#include <thread>

#include "platform/process.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: hold_child bound|bound-thread|independent PROGRAM [ARGS...]\n", stderr);
    return 2;
  }
  const std::string mode = argv[1];
  tw::platform::ChildSpec spec;
  spec.program = argv[2];
  spec.args.assign(argv + 3, argv + argc);
  spec.life = mode == "independent" ? tw::platform::ChildLife::independent
                                    : tw::platform::ChildLife::ends_with_parent;
  int code = 1;
  const auto run = [&] {
    auto out = tw::platform::run_captured(spec);
    code = out ? static_cast<int>(out->exit_code) : 127;
  };
  if (mode == "bound-thread") {
    std::thread worker(run);
    worker.join();
  } else {
    run();
  }
  return code;
}
