// The language the page shows, as the window learns it for what it says
// itself. A script of the window's own, in a script world the page cannot
// see, reports the lang attribute of the page's html element once a page has
// loaded and again whenever the page changes it (the page keeps it on the
// language it shows, whether the user chose it or it follows the system).
// Until a page has said, the system's language counts, as it does for the
// page.
#pragma once

#include <webkit2/webkit2.h>

namespace tw::gui {

enum class PageLanguage { chinese, english };

class PageLanguageWatch {
 public:
  // Adds the script and its message handler to `manager`, before the page
  // loads.
  explicit PageLanguageWatch(WebKitUserContentManager* manager);
  PageLanguageWatch(const PageLanguageWatch&) = delete;
  PageLanguageWatch& operator=(const PageLanguageWatch&) = delete;

  // Main thread.
  PageLanguage current() const { return current_; }

 private:
  static void on_message(WebKitUserContentManager* manager, WebKitJavascriptResult* result,
                         gpointer self);

  PageLanguage current_;
};

}  // namespace tw::gui
