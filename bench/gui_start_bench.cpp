// The desktop program's start, for bench/gui_start.sh: from the process start
// to the page's first command reaching the dispatcher ("app"), or to an empty
// page's first message in a bare WebKitGTK window of our own served from a
// custom scheme the same way ("bare"). Prints the resident memory of the
// process and of WebKit's processes at that moment, then ends at once.
//
//   gui_start_bench app|bare
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "app/shell/app_run.h"
#include "platform/child_processes.h"

namespace {

// Resident memory of process `pid` in KiB.
long rss_kib(const std::string& pid) {
  std::ifstream status("/proc/" + pid + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::atol(line.c_str() + 6);
  }
  return 0;
}

[[noreturn]] void report_and_end(const char* what) {
  long children = 0;
  for (const auto& child : tw::platform::child_processes()) {
    children += rss_kib(std::to_string(child.pid));
  }
  std::printf("%s rss_kib %ld webkit_kib %ld\n", what, rss_kib("self"), children);
  std::fflush(stdout);
  std::_Exit(0);
}

constexpr const char* kBarePage =
    "<!doctype html><html><head><meta charset=\"UTF-8\"><title>bare</title></head><body>"
    "<script>window.webkit.messageHandlers.bench.postMessage('ready')</script></body></html>";

void serve_bare(WebKitURISchemeRequest* request, gpointer) {
  const std::string page = kBarePage;
  GInputStream* stream = g_memory_input_stream_new_from_data(
      g_strdup(page.c_str()), static_cast<gssize>(page.size()), g_free);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(page.size()));
  webkit_uri_scheme_response_set_content_type(response, "text/html");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

int run_bare() {
  gtk_init(nullptr, nullptr);
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "bench", serve_bare, nullptr, nullptr);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::bench",
                   G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
                     report_and_end("bare");
                   }),
                   nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "bench");
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content, nullptr));
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bench://localhost/");
  gtk_main();
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc == 2 ? argv[1] : "";
  if (mode == "bare") return run_bare();
  if (mode != "app") {
    std::fprintf(stderr, "usage: gui_start_bench app|bare\n");
    return 2;
  }
  tw::gui::AppHooks hooks;
  hooks.on_command = [](std::string_view) { report_and_end("app"); };
  char* app_argv[] = {argv[0], nullptr};
  return tw::gui::run_app(1, app_argv, hooks);
}
