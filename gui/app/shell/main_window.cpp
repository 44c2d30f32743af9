/*
 * Builds the main window around one web view and keeps that view on the application's own page.
 * The view gets a web context with per-application data folders and the embedded assets, and the
 * bridge, frame, language watch and recovery helpers share one WindowPort. Static GTK handlers
 * receive this object as user data: navigation is filtered, size changes become a resize event,
 * and destroying the window stops recovery, closes the port and leaves the main loop.
 */
#include "app/shell/main_window.h"

#include <string>

#include "app/shell/asset_scheme.h"
#include "app/shell/automation.h"

namespace tw::gui {
namespace {

// Sent with a JSON null payload on each change of size or maximized state.
constexpr const char* kResizedEvent = "tarnwick-window-resized";

// Folders for the web view's own data (local storage above all), named by
// the application identifier, so the page's choices survive a restart.
WebKitWebContext* persistent_context(const AppContext& context) {
  // Freshly allocated paths, freed once the data manager is built; an identifier "x" gives "<user
  // data dir>/x".
  char* data = g_build_filename(g_get_user_data_dir(), context.identifier.c_str(), nullptr);
  char* cache = g_build_filename(g_get_user_cache_dir(), context.identifier.c_str(), nullptr);
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data, "base-cache-directory", cache, nullptr);
  g_free(data);
  g_free(cache);
  WebKitWebContext* web_context = webkit_web_context_new_with_website_data_manager(manager);
  // The web context keeps its own reference to the manager, so this one is dropped.
  g_object_unref(manager);
  return web_context;
}

}  // namespace

GdkPixbuf* icon_pixbuf(AssetTable icons, std::string_view path) {
  for (const AssetEntry& e : icons) {
    // The first entry with a matching path wins; the caller owns the returned reference and must
    // release it.
    if (e.path != path) continue;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    GdkPixbuf* pixbuf = nullptr;
    if (gdk_pixbuf_loader_write(loader, e.data, e.size, nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
      pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
      if (pixbuf != nullptr) g_object_ref(pixbuf);
    } else {
      // A failed write still closes the loader before it is released.
      gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
    return pixbuf;
  }
  return nullptr;
}

MainWindow::MainWindow(const AppContext& context, Dispatcher& dispatcher, const AppHooks& hooks)
    : context_(context) {
  const WindowSettings& s = context.main;
  // Set before any window exists, so later windows without an icon of their own use it.
  if (GdkPixbuf* icon = icon_pixbuf(context.icons, "/tarnwick.png")) {
    gtk_window_set_default_icon(icon);
    g_object_unref(icon);
  }
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_widget_set_name(GTK_WIDGET(window_), s.label.c_str());
  gtk_window_set_role(window_, s.label.c_str());
  gtk_window_set_title(window_, s.title.c_str());
  gtk_window_set_default_size(window_, s.width, s.height);
  gtk_window_set_decorated(window_, s.decorated ? TRUE : FALSE);

  WebKitWebContext* web_context = persistent_context(context);
  serve_assets(web_context, &context_.assets);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitSettings* settings = webkit_settings_new();
  // No inspector reachable from the page, and no windows opened by script.
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  // Only a test that drives the window turns automation on.
  const gboolean automated = automation_requested() ? TRUE : FALSE;
  // Automation is a construct-only property of the view, so it is given here and cannot be
  // switched on later.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                       "user-content-manager", content, "settings", settings,
                                       "is-controlled-by-automation", automated, nullptr));
  if (automated) allow_automation(web_context, view_);
  g_object_unref(settings);
  g_object_unref(web_context);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));

  // Order matters: the bridge takes port_ and *frame_, and recovery takes *language_, so each is
  // built before its user.
  port_ = std::make_shared<WindowPort>(window_, view_);
  frame_ = std::make_unique<WindowFrame>(window_, GTK_WIDGET(view_));
  bridge_ =
      std::make_unique<PageBridge>(content, view_, window_, dispatcher, port_, *frame_, hooks);
  language_ = std::make_unique<PageLanguageWatch>(content);
  // Released only after both helpers have registered their handlers on it; the view keeps it
  // alive.
  g_object_unref(content);
  recovery_ = std::make_unique<PageRecovery>(window_, view_, context_.main.url, *language_, port_);

  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_state), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
}

MainWindow::~MainWindow() {
  // Destroying the window runs on_destroy, which clears window_, so a window GTK already destroyed
  // is not destroyed again.
  port_->close();
  if (window_ != nullptr) gtk_widget_destroy(GTK_WIDGET(window_));
}

void MainWindow::apply_white_label(const std::optional<LaunchState>& launch) {
  // No launch state, or any app other than exactly this brand, keeps the default title and icon.
  if (!launch || launch->app != std::optional<std::string>("vantrel")) return;
  gtk_window_set_title(window_, "vantrel");
  if (GdkPixbuf* icon = icon_pixbuf(context_.icons, "/vantrel.png")) {
    gtk_window_set_icon(window_, icon);
    g_object_unref(icon);
  }
}

void MainWindow::show() {
  gtk_widget_show_all(GTK_WIDGET(window_));
  // Loaded after the window is shown; each navigation then passes through on_decide_policy.
  webkit_web_view_load_uri(view_, context_.main.url.c_str());
}

gboolean MainWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // Responses and other decision types get WebKit's default handling.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // The window shows the application's page and nothing else: no link, no
  // dropped file and no script takes it elsewhere.
  if ((uri != nullptr && is_app_page(uri)) || g_strcmp0(uri, "about:blank") == 0) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

gboolean MainWindow::on_configure(GtkWidget*, GdkEvent* event, gpointer self) {
  auto* w = static_cast<MainWindow*>(self);
  const GdkEventConfigure& c = event->configure;
  // Configure events also come for moves, so only a new size is reported: moving an 800×600 window
  // emits nothing, while resizing it to 801×600 emits once.
  if (c.width != w->last_width_ || c.height != w->last_height_) {
    w->last_width_ = c.width;
    w->last_height_ = c.height;
    w->port_->emit(kResizedEvent, "null");
  }
  return FALSE;
}

gboolean MainWindow::on_state(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  // The bit changes both when maximizing and when unmaximizing, so each reports a resize.
  if ((event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) != 0) {
    static_cast<MainWindow*>(self)->port_->emit(kResizedEvent, "null");
  }
  return FALSE;
}

void MainWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* w = static_cast<MainWindow*>(self);
  // Stopped first, so a web process ending now neither reloads the page nor shows a message over a
  // dying window.
  w->recovery_->stop();
  w->port_->close();
  w->window_ = nullptr;
  // Quits only from inside gtk_main.
  if (gtk_main_level() > 0) gtk_main_quit();
}

}  // namespace tw::gui
