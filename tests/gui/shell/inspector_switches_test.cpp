// The variables that would open the window to an inspector are dropped at
// start; GTK_DEBUG only when it asks for GTK's inspector, read as GTK reads it.
#include "app/shell/inspector_switches.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "gui_test_support.h"

namespace tw::gui::test {
namespace {

TEST(InspectorSwitches, GtkDebugOpensTheInspectorAsGtkReadsIt) {
  struct Case {
    const char* value;
    bool opens;
  };
  const Case cases[] = {
      {"interactive", true},
      {"INTERACTIVE", true},
      {"misc,interactive", true},
      {"misc:interactive;layout", true},
      {"misc interactive", true},
      {"misc\tinteractive", true},
      {"all", true},
      {"All,misc", true},
      // "all" turns on every key it does not name.
      {"all,interactive", false},
      {"interactive:all", false},
      {"", false},
      {"misc,layout", false},
      {"interactive-x", false},
      {"inter", false},
      {"allx", false},
      {"help", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(gtk_debug_opens_inspector(c.value), c.opens) << '"' << c.value << '"';
  }
}

TEST(InspectorSwitches, DropsTheRemoteInspectorAndGtksInspector) {
  ScopedEnv env;
  env.set("WEBKIT_INSPECTOR_SERVER", "127.0.0.1:9221");
  env.set("WEBKIT_INSPECTOR_HTTP_SERVER", "127.0.0.1:9222");
  env.set("GTK_DEBUG", "misc,interactive");
  env.set("WEBKIT_DEBUG", "Network");
  drop_inspector_switches();
  EXPECT_EQ(std::getenv("WEBKIT_INSPECTOR_SERVER"), nullptr);
  EXPECT_EQ(std::getenv("WEBKIT_INSPECTOR_HTTP_SERVER"), nullptr);
  EXPECT_EQ(std::getenv("GTK_DEBUG"), nullptr);
  // Variables that only make GTK or WebKit print stay.
  ASSERT_NE(std::getenv("WEBKIT_DEBUG"), nullptr);
  EXPECT_STREQ(std::getenv("WEBKIT_DEBUG"), "Network");

  env.set("GTK_DEBUG", "misc,layout");
  drop_inspector_switches();
  ASSERT_NE(std::getenv("GTK_DEBUG"), nullptr);
  EXPECT_STREQ(std::getenv("GTK_DEBUG"), "misc,layout");
}

}  // namespace
}  // namespace tw::gui::test
