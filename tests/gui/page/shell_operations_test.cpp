// Which of the shell's own operations the page may call.
#include "app/page/shell_operations.h"

#include <gtest/gtest.h>

namespace tw::gui {
namespace {

// route_page_call sorts each name into one of three kinds. The granted window names map to their
// ShellOp. Window or dialog names that are not granted are refused. Anything else is `other`.
// Matching is case-sensitive, so "Win_Close" is `other` and not `close`.
TEST(ShellOperations, OnlyTheGrantedOperationsPass) {
  const std::pair<const char*, ShellOp> granted[] = {
      {"win_minimize", ShellOp::minimize},
      {"win_toggle_maximize", ShellOp::toggle_maximize},
      {"win_close", ShellOp::close},
      {"win_start_drag", ShellOp::start_drag},
      {"win_is_maximized", ShellOp::is_maximized},
      {"dialog_open", ShellOp::dialog_open},
  };
  for (const auto& [name, op] : granted) {
    const PageCallRoute r = route_page_call(name);
    EXPECT_EQ(r.kind, PageCallRoute::Kind::shell_op) << name;
    EXPECT_EQ(r.op, op) << name;
  }
  for (const char* name : {"win_set_title", "dialog_save", "dialog_message", "win_set_size"}) {
    EXPECT_EQ(route_page_call(name).kind, PageCallRoute::Kind::refused) << name;
  }
  for (const char* name : {"list_files", "vault_status", "Win_Close", "nothing"}) {
    EXPECT_EQ(route_page_call(name).kind, PageCallRoute::Kind::other) << name;
  }
  // A refused call gets this fixed text, which embeds the command name.
  EXPECT_EQ(refused_operation_text("win_set_title"), "Command win_set_title not allowed by ACL");
}

// The scheme and host must match exactly, and a path must follow. The bare origin without a slash,
// longer hosts sharing the prefix, other hosts and other schemes are all refused.
TEST(ShellOperations, OnlyTheApplicationsOwnPageCounts) {
  for (const char* uri : {"tarnwick://localhost/", "tarnwick://localhost/index.html",
                          "tarnwick://localhost/assets/x.js?v=1"}) {
    EXPECT_TRUE(is_app_page(uri)) << uri;
  }
  for (const char* uri :
       {"tarnwick://localhost", "tarnwick://localhost.evil.example/", "tarnwick://localhostx/",
        "tarnwick://other/", "file:///etc/passwd", "https://localhost/", "about:blank", ""}) {
    EXPECT_FALSE(is_app_page(uri)) << uri;
  }
}

// Arguments that are missing, not an object or not JSON at all read as "not a folder". Only a
// `directory` key that is present but not a boolean is an error, and that error names the key and
// the command.
TEST(ShellOperations, TheDialogOptionIsReadWithoutThrowing) {
  const std::pair<const char*, bool> read[] = {
      {R"({"directory":true,"multiple":false})", true},
      {R"({"directory":false})", false},
      {R"({"multiple":false})", false},
      {"{}", false},
      {"null", false},
      {"not json", false},
  };
  for (const auto& [args, folder] : read) {
    auto r = dialog_wants_folder(args);
    ASSERT_TRUE(r) << args << ": " << r.error().render();
    EXPECT_EQ(*r, folder) << args;
  }
  for (const char* args :
       {R"({"directory":"yes"})", R"({"directory":1})", R"({"directory":null})"}) {
    auto r = dialog_wants_folder(args);
    ASSERT_FALSE(r) << args;
    EXPECT_TRUE(
        r.error().render().starts_with("invalid args `directory` for command `dialog_open`"))
        << r.error().render();
  }
}

}  // namespace
}  // namespace tw::gui
