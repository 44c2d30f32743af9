// The window "main": a frameless GTK window filled by the web view that
// shows the embedded front-end, with its page wire, its frame behaviour, the
// navigation rules that keep it on the application's own page and the page
// loaded again when its web process ends.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>

#include "app/command/launch_state.h"
#include "app/dispatch/dispatcher.h"
#include "app/shell/app_context.h"
#include "app/shell/app_hooks.h"
#include "app/shell/page_bridge.h"
#include "app/shell/page_language.h"
#include "app/shell/page_recovery.h"
#include "app/shell/window_frame.h"
#include "app/shell/window_port.h"

namespace tw::gui {

class MainWindow {
 public:
  // Main thread; `context`, `dispatcher` and `hooks` outlive the window.
  MainWindow(const AppContext& context, Dispatcher& dispatcher, const AppHooks& hooks);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // The white-label brand: "vantrel" titles the window and sets its icon.
  void apply_white_label(const std::optional<LaunchState>& launch);
  // Shows the window and loads the page.
  void show();
  // The exit code asked for by a command, if any.
  std::optional<int> exit_code() const { return port_->exit_code(); }

 private:
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static gboolean on_configure(GtkWidget* widget, GdkEvent* event, gpointer self);
  static gboolean on_state(GtkWidget* widget, GdkEventWindowState* event, gpointer self);
  static void on_destroy(GtkWidget* widget, gpointer self);

  const AppContext& context_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::shared_ptr<WindowPort> port_;
  std::unique_ptr<WindowFrame> frame_;
  std::unique_ptr<PageBridge> bridge_;
  std::unique_ptr<PageLanguageWatch> language_;
  std::unique_ptr<PageRecovery> recovery_;
  int last_width_ = 0;
  int last_height_ = 0;
};

// The PNG `path` of `icons` as a picture; nothing when it is missing or does
// not decode.
GdkPixbuf* icon_pixbuf(AssetTable icons, std::string_view path);

}  // namespace tw::gui
