/*
 * Answers the page's script messages that carry a reply. The cmd and args of each message are read
 * off its object, and the call is refused unless the view shows the application's own page. Window
 * operations and the open dialog are answered here, and refused names get an error text. Every
 * other name goes to the dispatcher, whose completion may arrive on another thread and is posted
 * back to the main thread before the reply is sent. PendingReply keeps the reply and script
 * context referenced until then.
 */
#include "app/shell/page_bridge.h"

#include "app/shell/app_context.h"
#include "app/shell/main_thread.h"
#include "app/shell/page_reply.h"
#include "base/utf8.h"
#include "core/support/json_file.h"

namespace tw::gui {
namespace {

// A reply to send later, possibly from another thread's completion.
struct PendingReply {
  // Both references are taken in the constructor and released in the destructor, so the reply
  // stays answerable however late send is called.
  WebKitScriptMessageReply* reply;
  JSCContext* context;

  PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
  ~PendingReply() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  // Main thread. Takes `value`.
  void send(JSCValue* value) {
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
  }
  // Sends the JSON text as a plain string value, which the page parses.
  void send(const std::string& text) { send(page_string(context, text)); }
};

std::string ok_envelope(std::string_view value_json) {
  return reply_envelope(true, value_json);
}

std::string text_error(const std::string& text) {
  return reply_envelope(false, json_quote(lossy_utf8(text)));
}

void answer_now(WebKitScriptMessageReply* reply, JSCContext* context, const std::string& text) {
  // A temporary: it sends at once and drops both references at the end of the statement.
  PendingReply(reply, context).send(text);
}

std::string property_text(JSCValue* object, const char* name, bool as_json) {
  // A message that is not an object yields "" for every property.
  if (!jsc_value_is_object(object)) return {};
  JSCValue* value = jsc_value_object_get_property(object, name);
  std::string out;
  if (as_json) {
    // An absent property yields "", which on_message turns into "{}".
    if (!jsc_value_is_undefined(value)) {
      char* text = jsc_value_to_json(value, 0);
      if (text != nullptr) out = text;
      g_free(text);
    }
  } else if (jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    out = text;
    g_free(text);
  }
  g_object_unref(value);
  return out;
}

void on_dialog_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  // Takes back ownership of the PendingReply allocated when the dialog was shown.
  std::unique_ptr<PendingReply> pending(static_cast<PendingReply*>(data));
  std::string value = "null";
  // Cancel or any other response answers null; acceptance answers the chosen path as a JSON
  // string.
  if (response == GTK_RESPONSE_ACCEPT) {
    char* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    if (chosen != nullptr) value = json_quote(lossy_utf8(chosen));
    g_free(chosen);
  }
  pending->send(ok_envelope(value));
  // Releases the dialog made by gtk_file_chooser_native_new in run_shell_op.
  g_object_unref(dialog);
}

}  // namespace

PageBridge::PageBridge(WebKitUserContentManager* manager, WebKitWebView* view, GtkWindow* window,
                       Dispatcher& dispatcher, std::shared_ptr<WindowPort> port, WindowFrame& frame,
                       const AppHooks& hooks)
    : view_(view),
      window_(window),
      dispatcher_(dispatcher),
      port_(std::move(port)),
      frame_(frame),
      hooks_(hooks) {
  // The detailed signal fires only for messages sent to this handler name.
  g_signal_connect(manager, "script-message-with-reply-received::tarnwick", G_CALLBACK(on_message),
                   this);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "tarnwick",
                                                                         nullptr);
}

bool PageBridge::page_is_ours() const {
  const char* uri = webkit_web_view_get_uri(view_);
  return uri != nullptr && is_app_page(uri);
}

gboolean PageBridge::on_message(WebKitUserContentManager*, JSCValue* message,
                                WebKitScriptMessageReply* reply, gpointer self) {
  auto* bridge = static_cast<PageBridge*>(self);
  JSCContext* context = jsc_value_get_context(message);
  const std::string name = property_text(message, "cmd", false);
  std::string args = property_text(message, "args", true);
  // For example, {cmd:"x"} with no args gives "{}".
  if (args.empty()) args = "{}";
  bridge->handle(name, std::move(args), reply, context);
  // TRUE: this handler answers the reply, now or later.
  return TRUE;
}

void PageBridge::handle(const std::string& name, std::string args, WebKitScriptMessageReply* reply,
                        JSCContext* context) {
  // Nothing but the application's own page may call, whatever it asks.
  if (!page_is_ours()) {
    answer_now(reply, context, text_error(refused_operation_text(name)));
    return;
  }
  // Window operations and refused names are settled here; any other name goes to the dispatcher.
  const PageCallRoute route = route_page_call(name);
  if (route.kind == PageCallRoute::Kind::shell_op) {
    run_shell_op(route.op, args, reply, context);
    return;
  }
  if (route.kind == PageCallRoute::Kind::refused) {
    answer_now(reply, context, text_error(refused_operation_text(name)));
    return;
  }
  // Shared, because the completion callback may outlive this call and run on another thread.
  auto pending = std::make_shared<PendingReply>(reply, context);
  // The reply is released on the main thread only: its last reference moves
  // there with the answer.
  const bool known =
      dispatcher_.invoke(name, std::move(args), port_, [pending](CallReply r) mutable {
        post_to_main([pending = std::move(pending), r = std::move(r)] {
          pending->send(page_reply_value(pending->context, r));
        });
      });
  // An unknown name is answered at once, and the on_command hook is not told of it.
  if (!known) {
    pending->send(text_error(unknown_command_text(name)));
    return;
  }
  if (hooks_.on_command) hooks_.on_command(name);
}

void PageBridge::run_shell_op(ShellOp op, const std::string& args, WebKitScriptMessageReply* reply,
                              JSCContext* context) {
  switch (op) {
    case ShellOp::minimize:
      gtk_window_iconify(window_);
      break;
    case ShellOp::toggle_maximize:
      if (gtk_window_is_maximized(window_)) {
        gtk_window_unmaximize(window_);
      } else {
        gtk_window_maximize(window_);
      }
      break;
    case ShellOp::close:
      // Answered first: the page goes with the window.
      answer_now(reply, context, ok_envelope("null"));
      gtk_window_close(window_);
      return;
    case ShellOp::start_drag:
      frame_.start_drag();
      break;
    case ShellOp::is_maximized:
      answer_now(reply, context, ok_envelope(gtk_window_is_maximized(window_) ? "true" : "false"));
      return;
    case ShellOp::dialog_open: {
      // An option of another type is refused rather than read (reading it
      // would throw inside a GTK handler).
      auto folder = dialog_wants_folder(args);
      // A bad option is answered with its rendered error, and no dialog opens.
      if (!folder) {
        answer_now(reply, context, text_error(folder.error().render()));
        return;
      }
      const bool directory = *folder;
      // The title and the chooser action both follow the folder flag.
      GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
          directory ? "选择文件夹" : "选择文件", window_,
          directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr,
          nullptr);
      gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
      // This PendingReply is freed by on_dialog_response.
      g_signal_connect(dialog, "response", G_CALLBACK(on_dialog_response),
                       new PendingReply(reply, context));
      gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
      // Returns without answering: the reply goes out when the dialog responds.
      return;
    }
  }
  // Reached by minimize, toggle_maximize and start_drag, which answer null.
  answer_now(reply, context, ok_envelope("null"));
}

}  // namespace tw::gui
