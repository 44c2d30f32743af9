// The tools menu against a loopback manifest: the remote menu without the
// own entry, the five-minute cache, the built-in fallback.
#include "app/tools/tools_menu.h"

#include <gtest/gtest.h>

#include "update/updater_world.h"

namespace tw::gui::test {
namespace {

const char* kRemote = R"({"v":2,"menu":[
  {"name":"group","children":[{"name":"tarnwick","slug":"tarnwick","url":"https://own/"},
                              {"name":"murlisk","url":"https://murlisk/"}]},
  {"name":"tarnwick","slug":"tarnwick","url":"https://own/"},
  {"name":"quill","name_en":"Quill","tagline":"写","tagline_en":"Write","slug":"quill",
   "url":"https://quill/"}]})";

json names(const ordered_json& reply) {
  json out = json::array();
  for (const ordered_json& node : reply["menu"]) out.push_back(node["name"].get<std::string>());
  return out;
}

// The reply with its keys in the order sent.
ordered_json sent(Gui& gui) {
  Reply r = gui.call("tools_manifest");
  EXPECT_TRUE(r.ok) << r.text;
  return ordered_json::parse(r.text);
}

const json kBuiltinNames = json::array({"vantrel", "pellory"});

TEST(ToolsManifest, ServesTheRemoteMenuWithoutTheProgramsOwnEntry) {
  UpdaterWorld w;
  w.https().route(kToolsPath, body_route(kRemote));
  ordered_json reply = sent(w.gui());
  EXPECT_EQ(reply["source"], "remote");
  EXPECT_EQ(names(reply), json::array({"group", "quill"}));
  EXPECT_EQ(reply["menu"][0]["children"].size(), 1u);
  EXPECT_EQ(reply["menu"][1].dump(),
            R"({"name":"quill","name_en":"Quill","tagline":"写","tagline_en":"Write",)"
            R"("slug":"quill","url":"https://quill/","children":[]})");
  // The maker's server learns nothing about the program.
  ASSERT_EQ(w.https().hits(kToolsPath), 1u);
  EXPECT_EQ(w.https().requests().back().header("user-agent"), std::nullopt);
}

TEST(ToolsManifest, KeepsAFetchedMenuForFiveMinutes) {
  UpdaterWorld w;
  w.https().route(kToolsPath, body_route(kRemote));
  w.set_clock(10'000);
  w.gui().ok("tools_manifest");
  w.set_clock(10'299);
  EXPECT_EQ(w.gui().ok("tools_manifest")["source"], "remote");
  EXPECT_EQ(w.https().hits(kToolsPath), 1u);
  w.set_clock(10'300);
  EXPECT_EQ(w.gui().ok("tools_manifest")["source"], "remote");
  EXPECT_EQ(w.https().hits(kToolsPath), 2u);

  // An old entry is never used, also when the request fails; it stays.
  w.set_clock(11'000);
  w.https().route(kToolsPath, body_route("{}", 500));
  json fallback = w.gui().ok("tools_manifest");
  EXPECT_EQ(fallback["source"], "builtin");
  EXPECT_EQ(w.https().hits(kToolsPath), 3u);
  w.set_clock(10'500);  // a clock set back: the kept entry is young again
  EXPECT_EQ(w.gui().ok("tools_manifest")["source"], "remote");
  EXPECT_EQ(w.https().hits(kToolsPath), 3u);

  // Another address is another entry.
  w.sandbox().env().set(tools::kToolsApiVar, w.http().url("/tools.json"));
  w.http().route("/tools.json", body_route(R"({"v":2,"menu":[]})"));
  EXPECT_EQ(w.gui().call("tools_manifest").text, R"({"source":"remote","menu":[]})");
}

TEST(ToolsManifest, FallsBackToTheBuiltInMenu) {
  UpdaterWorld w;
  HttpRoute silent;
  silent.never_answer = true;
  const HttpRoute cases[] = {
      body_route(kRemote, 404),
      body_route(R"({"v":3,"menu":[]})"),
      body_route(R"({"v":2,"menu":[{"name":"a","name_en":null}]})"),
      body_route(std::string(R"({"v":2,"menu":[],"pad":")") + std::string(1 << 20, ' ') + "\"}"),
      silent,
  };
  for (const HttpRoute& route : cases) {
    w.https().route(kToolsPath, route);
    ordered_json reply = sent(w.gui());
    EXPECT_EQ(reply["source"], "builtin");
    EXPECT_EQ(names(reply), kBuiltinNames);
  }
  // Nothing usable was kept.
  w.https().route(kToolsPath, body_route(kRemote));
  EXPECT_EQ(w.gui().ok("tools_manifest")["source"], "remote");

  // A blank variable means the built-in address, asked here through a
  // proxy that refuses it.
  w.sandbox().env().set(tools::kToolsApiVar, "  ");
  w.sandbox().env().set("https_proxy", w.http().url(""));
  ordered_json reply = sent(w.gui());
  EXPECT_EQ(reply["source"], "builtin");
  EXPECT_EQ(w.http().hits("vantrel.example.com:443"), 1u);
  EXPECT_EQ(reply["menu"][0].dump(),
            R"({"name":"vantrel","name_en":"vantrel","tagline":"轻量 Markdown 阅读器",)"
            R"("tagline_en":"A lightweight Markdown reader","slug":"vantrel",)"
            R"("url":"https://vantrel.example.com/","children":[]})");
}

}  // namespace
}  // namespace tw::gui::test
