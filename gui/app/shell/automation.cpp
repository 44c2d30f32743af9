#include "app/shell/automation.h"

#include "platform/environment.h"

namespace tw::gui {
namespace {

// The driver asks for a page to control: the window's own, never a new one.
WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer view) {
  return WEBKIT_WEB_VIEW(view);
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer view) {
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), view);
}

}  // namespace

bool automation_requested() {
  return platform::env_var("TARNWICK_AUTOMATION") == std::optional<std::string>("1");
}

void allow_automation(WebKitWebContext* context, WebKitWebView* view) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), view);
}

}  // namespace tw::gui
