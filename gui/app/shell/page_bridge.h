// The page's wire to the native side: the script message handler "tarnwick"
// with reply. The page posts {cmd, args}; the reply is the JSON text
// {"ok": value} or {"err": error value}, where the error value is an
// ErrPayload object or the shell's own text, or for a whole document the
// object {ok: text} itself (page_reply.h). The shell's window operations
// and the open dialog are answered here, the application commands by the
// dispatcher. Only the application's own page may call.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "app/dispatch/dispatcher.h"
#include "app/page/shell_operations.h"
#include "app/shell/app_hooks.h"
#include "app/shell/window_frame.h"
#include "app/shell/window_port.h"

namespace tw::gui {

class PageBridge {
 public:
  PageBridge(WebKitUserContentManager* manager, WebKitWebView* view, GtkWindow* window,
             Dispatcher& dispatcher, std::shared_ptr<WindowPort> port, WindowFrame& frame,
             const AppHooks& hooks);
  PageBridge(const PageBridge&) = delete;
  PageBridge& operator=(const PageBridge&) = delete;

 private:
  static gboolean on_message(WebKitUserContentManager* manager, JSCValue* message,
                             WebKitScriptMessageReply* reply, gpointer self);
  void handle(const std::string& name, std::string args, WebKitScriptMessageReply* reply,
              JSCContext* context);
  void run_shell_op(ShellOp op, const std::string& args, WebKitScriptMessageReply* reply,
                    JSCContext* context);
  // True while the view shows the application's own page.
  bool page_is_ours() const;

  WebKitWebView* view_;
  GtkWindow* window_;
  Dispatcher& dispatcher_;
  std::shared_ptr<WindowPort> port_;
  WindowFrame& frame_;
  const AppHooks& hooks_;
};

}  // namespace tw::gui
