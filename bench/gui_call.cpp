// A development tool: runs one desktop command through the dispatcher and
// makes its reply into the value the page receives, as the window does (with
// the page's script engine, without a window), and prints the reply as JSON
// on standard output. Exit code 1 when the reply is an error (an ErrPayload,
// a refusal text, or an unknown command).
//
//   gui_call [--parallel N] [--warm] [--timing] [--quiet] NAME [JSON-ARGS]
//
// --parallel N issues N identical calls at once and prints the first reply;
// --warm makes one untimed call first, as a window running for a while has;
// --timing prints on standard error "elapsed_ns T", from the first timed
// call until the last reply is the page's value, "peak_kib P", the process's
// peak resident memory so far, and "reply_form F" and "reply_bytes B": how
// the first reply reaches the page (json: the envelope's JSON text; text: a
// document's text as a string value of its own) and its size in bytes;
// --quiet prints no reply (a whole text written as JSON only for printing
// would cost far more than the call).
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/dispatch/dispatcher.h"
#include "app/dispatch/sqlite_tuning.h"
#include "app/shell/page_reply.h"
#include "core/support/json_file.h"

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

int unknown(const std::string& name) {
  const std::string text = tw::ordered_json(tw::gui::unknown_command_text(name)).dump();
  std::printf("%s\n", text.c_str());
  return 1;
}

int usage() {
  std::cerr << "usage: gui_call [--parallel N] [--warm] [--timing] [--quiet] NAME [JSON-ARGS]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  size_t parallel = 1;
  bool timing = false;
  bool warm = false;
  bool quiet = false;
  size_t i = 0;
  for (; i < args.size() && args[i].starts_with("--"); ++i) {
    if (args[i] == "--timing") {
      timing = true;
    } else if (args[i] == "--warm") {
      warm = true;
    } else if (args[i] == "--quiet") {
      quiet = true;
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

  // As the desktop program does, before anything opens a database.
  tw::gui::tune_sqlite_for_worker_threads();
  auto port = std::make_shared<ConsolePort>();
  tw::gui::Dispatcher dispatcher(std::nullopt);
  // The page's script engine, there before any call as the window's is.
  JSCContext* page = jsc_context_new();
  // `parallel` calls at once, each reply made into the page's value as the
  // window makes it on its main thread; nothing when the name is no command.
  auto batch = [&]() -> std::optional<std::vector<CallReply>> {
    std::vector<std::future<CallReply>> futures;
    for (size_t n = 0; n < parallel; ++n) {
      auto promise = std::make_shared<std::promise<CallReply>>();
      futures.push_back(promise->get_future());
      if (!dispatcher.invoke(name, call_args, port,
                             [promise](CallReply r) { promise->set_value(std::move(r)); })) {
        return std::nullopt;
      }
    }
    std::vector<CallReply> replies;
    for (auto& f : futures) {
      replies.push_back(f.get());
      g_object_unref(tw::gui::page_reply_value(page, replies.back()));
    }
    return replies;
  };
  if (warm && !batch()) return unknown(name);
  const auto start = std::chrono::steady_clock::now();
  auto replies = batch();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  if (!replies) return unknown(name);
  if (timing) {
    std::fprintf(stderr, "elapsed_ns %lld\n",
                 static_cast<long long>(
                     std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()));
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    std::fprintf(stderr, "peak_kib %ld\n", usage.ru_maxrss);
  }
  g_object_unref(page);
  const CallReply& first = replies->front();
  if (timing) {
    std::fprintf(
        stderr, "reply_form %s\nreply_bytes %zu\n", first.text ? "text" : "json",
        first.text ? first.text->size() : tw::gui::reply_envelope(first.ok, first.json).size());
  }
  if (!quiet) {
    const std::string json = first.as_json();
    std::fwrite(json.data(), 1, json.size(), stdout);
    std::fputc('\n', stdout);
  }
  return first.ok ? 0 : 1;
}
