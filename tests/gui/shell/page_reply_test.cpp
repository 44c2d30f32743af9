// What the page receives: a whole document handed over as a string value of
// its own is the same value, character for character, as the JSON reply it
// replaces, and every other reply still comes as JSON text.
#include "app/shell/page_reply.h"

#include <gtest/gtest.h>

#include "base/utf8.h"
#include "gui_test_support.h"

namespace tw::gui::test {
namespace {

// Every ASCII character, NUL first, then text beyond ASCII, invalid bytes
// and a long run of NUL.
std::string hostile_bytes() {
  std::string s;
  for (int c = 0; c < 0x80; ++c) s += static_cast<char>(c);
  s += "\xEF\xBB\xBF 中文 \u2028\u2029 \U0001F600 \xEF\xBF\xBD a\xff"
       "b \xed\xa0\x80 \xe4\xb8";
  s += std::string(100000, '\0');
  s += "\x01\x1f\"\\ end";
  return s;
}

// The page's script engine, with the page wire's reading of a reply: a text
// is parsed as JSON, an object taken as it is.
class Page {
 public:
  Page() : context_(jsc_context_new()) {
    eval("function receive(r) { return typeof r === 'string' ? JSON.parse(r) : r; }");
  }
  ~Page() { g_object_unref(context_); }
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;

  // Hands `reply` to the page as the window does, under the name `name`.
  void deliver(const char* name, const CallReply& reply) {
    JSCValue* value = page_reply_value(context_, reply);
    jsc_context_set_value(context_, name, value);
    g_object_unref(value);
  }

  // The script's result as text (its exact bytes, NUL included).
  std::string eval(const std::string& script) {
    JSCValue* value = jsc_context_evaluate(context_, script.c_str(), -1);
    if (JSCException* exception = jsc_context_get_exception(context_)) {
      char* report = jsc_exception_report(exception);
      ADD_FAILURE() << script << ": " << report;
      g_free(report);
      jsc_context_clear_exception(context_);
    }
    GBytes* bytes = jsc_value_to_string_as_bytes(value);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    std::string out(data, size);
    g_bytes_unref(bytes);
    g_object_unref(value);
    return out;
  }

 private:
  JSCContext* context_;
};

// The reply as JSON text only, as every reply was before texts came apart.
CallReply as_json_only(const CallReply& r) {
  return CallReply{r.ok, r.as_json(), std::nullopt};
}

TEST(PageReply, AWholeTextReachesThePageUnchangedFromEveryTextCommand) {
  TestVault v;
  const std::string bytes = hostile_bytes();
  const std::string text = lossy_utf8(bytes);
  v.record("a.md", bytes);
  const std::string uuid = v.versions("a.md")[0]["uuid"];
  const std::pair<std::string, std::string> calls[] = {
      {"read_file_text", "{" + arg("path", (v.docs() / "a.md").string()) + "}"},
      {"disk_text", "{" + arg("key", v.key("a.md")) + "}"},
      {"version_text", v.key_uuid("a.md", uuid)},
  };
  for (const auto& [name, args] : calls) {
    SCOPED_TRACE(name);
    Reply r = v.gui().call(name, args);
    ASSERT_TRUE(r.ok) << r.text.substr(0, 200);
    // The dispatcher hands the decoded text on as it is...
    ASSERT_TRUE(r.sent.text);
    EXPECT_TRUE(r.sent.json.empty());
    EXPECT_EQ(*r.sent.text, text);
    // ...its JSON form is what the JSON writer makes of it...
    EXPECT_EQ(r.text, ordered_json(text).dump());
    // ...and the page receives the very string that JSON decodes to.
    Page page;
    page.deliver("direct", r.sent);
    page.deliver("viaJson", as_json_only(r.sent));
    EXPECT_EQ(page.eval("typeof direct"), "object");
    EXPECT_EQ(page.eval("typeof viaJson"), "string");
    EXPECT_EQ(page.eval("receive(direct).ok"), text);
    EXPECT_EQ(page.eval("String(receive(direct).ok === receive(viaJson).ok)"), "true");
    EXPECT_EQ(page.eval("Object.keys(receive(direct)).join()"), "ok");
    EXPECT_EQ(page.eval("JSON.stringify(receive(direct))"), "{\"ok\":" + r.text + "}");
  }
}

TEST(PageReply, OtherRepliesStayJsonText) {
  Sandbox sb;
  Gui gui;
  Page page;
  // A result, an ErrPayload and the shell's refusal of an argument.
  const std::pair<std::string, std::string> calls[] = {
      {"app_version", "{}"},
      {"read_file_text", "{" + arg("path", (sb.root() / "missing.md").string()) + "}"},
      {"read_file_text", "{}"},
  };
  for (const auto& [name, args] : calls) {
    SCOPED_TRACE(name + " " + args);
    Reply r = gui.call(name, args);
    EXPECT_FALSE(r.sent.text);
    page.deliver("reply", r.sent);
    const std::string envelope = std::string(r.ok ? "{\"ok\":" : "{\"err\":") + r.text + "}";
    EXPECT_EQ(page.eval("reply"), envelope);
    EXPECT_EQ(page.eval("JSON.stringify(receive(reply))"), envelope);
  }
}

}  // namespace
}  // namespace tw::gui::test
