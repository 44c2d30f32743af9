#include "app/shell/page_language.h"

#include <glib.h>

#include <string_view>

namespace tw::gui {
namespace {

// A world of the window's own: the page sees neither the script nor its
// handler.
constexpr const char* kWorld = "tarnwick-shell";
constexpr const char* kHandler = "pageLanguage";

// Reported at the end of each load and on every change; the page may set the
// attribute before or after this script runs.
constexpr const char* kReportScript = R"(
(() => {
  const root = document.documentElement;
  if (!root) return;
  const report = () => window.webkit.messageHandlers.pageLanguage.postMessage(root.lang);
  report();
  new MutationObserver(report).observe(root, { attributes: true, attributeFilter: ['lang'] });
})();
)";

// The page's own rule: Chinese for any language tag that starts with "zh".
PageLanguage language_of(std::string_view tag) {
  const bool zh =
      tag.size() >= 2 && g_ascii_tolower(tag[0]) == 'z' && g_ascii_tolower(tag[1]) == 'h';
  return zh ? PageLanguage::chinese : PageLanguage::english;
}

// The system's first language as GLib lists it, for as long as no page has
// said which one it shows.
PageLanguage system_language() {
  const char* const* names = g_get_language_names();
  return language_of(names != nullptr && names[0] != nullptr ? names[0] : "");
}

}  // namespace

PageLanguageWatch::PageLanguageWatch(WebKitUserContentManager* manager)
    : current_(system_language()) {
  g_signal_connect(manager, "script-message-received::pageLanguage", G_CALLBACK(on_message), this);
  webkit_user_content_manager_register_script_message_handler_in_world(manager, kHandler, kWorld);
  WebKitUserScript* script = webkit_user_script_new_for_world(
      kReportScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, kWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

void PageLanguageWatch::on_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                   gpointer self) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  char* tag = jsc_value_to_string(value);
  // An empty attribute says nothing yet.
  if (tag != nullptr && tag[0] != '\0') {
    static_cast<PageLanguageWatch*>(self)->current_ = language_of(tag);
  }
  g_free(tag);
}

}  // namespace tw::gui
