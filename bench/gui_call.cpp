// A development tool: runs one desktop command through the dispatcher, as the
// window would, and prints its reply as JSON on standard output. Exit code 1
// when the reply is an error (an ErrPayload, a refusal text, or an unknown
// command).
//
//   gui_call [--parallel N] [--timing] NAME [JSON-ARGS]
//
// --parallel N issues N identical calls at once and prints the first reply;
// --timing prints "elapsed_ns T" on standard error, from the first call to
// the last reply.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/lib/dispatcher.h"
#include "core/json_file.h"

namespace {

using tw::gui::CallReply;

// No window: titles are accepted, events shown on standard error.
class ConsolePort : public tw::gui::ShellPort {
 public:
  tw::Status set_title(const std::string&) override { return tw::ok(); }
  void emit(const std::string& name, const std::string& payload) override {
    std::cerr << "event " << name << " " << payload << "\n";
  }
  void exit(int) override {}
};

int usage() {
  std::cerr << "usage: gui_call [--parallel N] [--timing] NAME [JSON-ARGS]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  size_t parallel = 1;
  bool timing = false;
  size_t i = 0;
  for (; i < args.size() && args[i].starts_with("--"); ++i) {
    if (args[i] == "--timing") {
      timing = true;
    } else if (args[i] == "--parallel" && i + 1 < args.size()) {
      parallel = std::strtoul(args[++i].c_str(), nullptr, 10);
      if (parallel == 0) return usage();
    } else {
      return usage();
    }
  }
  if (i >= args.size() || args.size() - i > 2) return usage();
  const std::string name = args[i];
  const std::string call_args = i + 1 < args.size() ? args[i + 1] : "{}";

  auto port = std::make_shared<ConsolePort>();
  std::vector<std::future<CallReply>> replies;
  const auto start = std::chrono::steady_clock::now();
  {
    tw::gui::Dispatcher dispatcher(std::nullopt);
    for (size_t n = 0; n < parallel; ++n) {
      auto promise = std::make_shared<std::promise<CallReply>>();
      replies.push_back(promise->get_future());
      if (!dispatcher.invoke(name, call_args, port,
                             [promise](CallReply r) { promise->set_value(std::move(r)); })) {
        const std::string text = tw::ordered_json(tw::gui::unknown_command_text(name)).dump();
        std::printf("%s\n", text.c_str());
        return 1;
      }
    }
    for (auto& r : replies) r.wait();
  }
  const auto elapsed = std::chrono::steady_clock::now() - start;
  if (timing) {
    std::fprintf(stderr, "elapsed_ns %lld\n",
                 static_cast<long long>(
                     std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()));
  }
  CallReply first = replies.front().get();
  std::fwrite(first.json.data(), 1, first.json.size(), stdout);
  std::fputc('\n', stdout);
  return first.ok ? 0 : 1;
}
