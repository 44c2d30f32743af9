// The window outlives the web process that shows its page. When that process
// ends (it crashed, or the system ended it for its memory) the view answers
// no click; the page is loaded again instead, in a new process, and starts as
// at launch. Calls the old page left running finish
// and their replies go nowhere. After three ends within a minute a message in
// the page's language says that the window closes, and closing the message
// ends the program with exit code 1.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "app/shell/page_language.h"
#include "app/shell/web_process_ends.h"
#include "app/shell/window_port.h"

namespace tw::gui {

class PageRecovery {
 public:
  // Main thread; `language` outlives this.
  PageRecovery(GtkWindow* window, WebKitWebView* view, std::string url,
               const PageLanguageWatch& language, std::shared_ptr<WindowPort> port);
  ~PageRecovery();
  PageRecovery(const PageRecovery&) = delete;
  PageRecovery& operator=(const PageRecovery&) = delete;

  // The window is going: no page is loaded again and no message shown.
  void stop();

 private:
  static void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                            gpointer self);
  static void on_response(GtkDialog* dialog, gint response, gpointer self);
  void show_message();

  GtkWindow* window_;
  WebKitWebView* view_;
  std::string url_;
  const PageLanguageWatch& language_;
  std::shared_ptr<WindowPort> port_;
  WebProcessEnds ends_;
  gulong handler_ = 0;
  GtkWidget* message_ = nullptr;
};

}  // namespace tw::gui
