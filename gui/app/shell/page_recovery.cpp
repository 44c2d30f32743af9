/*
 * Reloads the page each time the view's web process ends, until WebProcessEnds says to stop. It
 * then shows a single modal message in the page's current language, and dismissing it asks the
 * port to exit with code 1. stop() disconnects from the view and destroys any open message;
 * repeated calls do nothing more.
 */
#include "app/shell/page_recovery.h"

namespace tw::gui {
namespace {

// The program could not keep its page: not the clean end of a closed window.
constexpr int kGaveUpExitCode = 1;

// The texts of the give-up message, one set per page language.
struct MessageTexts {
  const char* heading;  // also the message window's title
  const char* text;
  const char* close;
};

constexpr MessageTexts kChinese = {
    "页面已停止运行",
    "显示页面的进程在一分钟内意外结束了三次,窗口将关闭。文档和历史版本不受影响。",
    "关闭",
};

constexpr MessageTexts kEnglish = {
    "The page stopped working",
    "The process that shows the page ended unexpectedly three times within a minute, so the "
    "window will close. Your documents and their history are not affected.",
    "Close",
};

}  // namespace

PageRecovery::PageRecovery(GtkWindow* window, WebKitWebView* view, std::string url,
                           const PageLanguageWatch& language, std::shared_ptr<WindowPort> port)
    : window_(window),
      view_(view),
      url_(std::move(url)),
      language_(language),
      port_(std::move(port)) {
  handler_ = g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_terminated), this);
}

PageRecovery::~PageRecovery() {
  // Disconnects first, so the view cannot call into this object once it is gone.
  stop();
}

void PageRecovery::stop() {
  if (handler_ != 0) g_signal_handler_disconnect(view_, handler_);
  // Reset to 0 and null, so later calls do nothing.
  handler_ = 0;
  if (message_ != nullptr) {
    // Handlers are removed before the dialog is destroyed, so its teardown cannot reach
    // on_response.
    g_signal_handlers_disconnect_by_data(message_, this);
    gtk_widget_destroy(message_);
    message_ = nullptr;
  }
}

void PageRecovery::on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
  auto* recovery = static_cast<PageRecovery*>(self);
  // While the message is open, further ends are ignored: no reload and no second message.
  if (recovery->message_ != nullptr) return;
  // note records this end; true leads to the message instead of a reload.
  if (recovery->ends_.note(WebProcessEnds::Clock::now())) {
    recovery->show_message();
    return;
  }
  // A new web process starts with the load; the page begins as at launch.
  webkit_web_view_load_uri(recovery->view_, recovery->url_.c_str());
}

void PageRecovery::show_message() {
  const MessageTexts& texts = language_.current() == PageLanguage::chinese ? kChinese : kEnglish;
  // Modal and destroyed along with the window; no stock buttons, only the single close button
  // added below.
  GtkWidget* dialog = gtk_message_dialog_new(
      window_, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE, "%s", texts.heading);
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", texts.text);
  gtk_window_set_title(GTK_WINDOW(dialog), texts.heading);
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER_ON_PARENT);
  gtk_dialog_add_button(GTK_DIALOG(dialog), texts.close, GTK_RESPONSE_CLOSE);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CLOSE);
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), this);
  message_ = dialog;
  gtk_widget_show_all(dialog);
}

void PageRecovery::on_response(GtkDialog*, gint, gpointer self) {
  // Whichever way it is dismissed, the message was the window's last word.
  auto* recovery = static_cast<PageRecovery*>(self);
  // stop destroys the message first; then the port asks the program to end with code 1.
  recovery->stop();
  recovery->port_->exit(kGaveUpExitCode);
}

}  // namespace tw::gui
