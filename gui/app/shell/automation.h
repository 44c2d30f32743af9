// Remote control of the window through WebKit's WebDriver, for the tests of
// the real window only. It is off unless TARNWICK_AUTOMATION=1 is set; a user
// never turns it on.
#pragma once

#include <webkit2/webkit2.h>

namespace tw::gui {

// Whether this run was started by a test that drives the window.
bool automation_requested();

// Lets a WebDriver session of `context` drive `view`, the window's one page;
// `view` must have been made controlled by automation.
void allow_automation(WebKitWebContext* context, WebKitWebView* view);

}  // namespace tw::gui
