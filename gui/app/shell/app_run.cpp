#include "app/shell/app_run.h"

#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/command/launch_args.h"
#include "app/dispatch/dispatcher.h"
#include "app/dispatch/sqlite_tuning.h"
#include "app/shell/app_context.h"
#include "app/shell/automation.h"
#include "app/shell/embedded.h"
#include "app/shell/inspector_switches.h"
#include "app/shell/main_window.h"
#include "core/setup/migration.h"
#include "platform/child_processes.h"
#include "platform/thread_stack.h"

namespace tw::gui {
namespace {

constexpr size_t kContextStack = 8u << 20;

// WebKit's own processes end by themselves once the window is gone, after
// storing what the page wrote (its local storage above all); ending ours
// first could lose that. The wait is bounded.
void let_web_processes_finish() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  auto web_processes_left = [] {
    for (const platform::ChildProcess& child : platform::child_processes()) {
      if (child.name.starts_with("WebKit")) return true;
    }
    return false;
  };
  while (web_processes_left() && std::chrono::steady_clock::now() < deadline) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_usleep(10000);
  }
}

}  // namespace

int run_app(int argc, char** argv, const AppHooks& hooks) {
  // First, before any thread, GTK or WebKit reads the environment. A test
  // that drives the window keeps the remote inspector: WebKit's WebDriver
  // reaches the page through it.
  if (!automation_requested()) drop_inspector_switches();
  tune_sqlite_for_worker_threads();
  // The former data folder is moved on every start; its outcome is not shown.
  (void)migrate_data_dir();

  // Written once, before anything can read it.
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  Dispatcher dispatcher(parse_launch_args(args));

  std::optional<AppContext> context;
  Status built = platform::run_on_thread_with_stack(
      kContextStack, [&context] { context = build_context(front_end_assets(), window_icons()); });
  if (!built) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n",
                 built.error().render().c_str());
    return 101;
  }
  if (!context) {
    std::fprintf(stderr, "the generated application context failed during creation\n");
    return 101;
  }

  // GTK's own options are not taken from the command line: every argument
  // belongs to the launch state.
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "tarnwick-gui 启动失败: 无法连接图形显示(DISPLAY)\n");
    return 1;
  }
  std::optional<int> exit_code;
  {
    MainWindow window(*context, dispatcher, hooks);
    window.apply_white_label(dispatcher.launch_state());
    window.show();
    gtk_main();
    exit_code = window.exit_code();
  }
  let_web_processes_finish();
  // The dispatcher goes last: it waits for the calls still running.
  return exit_code.value_or(0);
}

}  // namespace tw::gui
