// Arguments that no command may act on, refused by the argument lookup before
// anything runs: a NUL inside any text (the system would read a path, a key
// or a program argument only up to it, and act on another name), and a
// version id that Fossil would read as an option.
#include <gtest/gtest.h>

#include "gui_test_support.h"

namespace tw::gui::test {
namespace {

const std::string kNul("\0", 1);

struct Hostile {
  std::string command;
  json args;
  std::string key;       // the refused argument
  std::string expected;  // what the refusal says it expected
};

std::string refusal(const Hostile& h) {
  return "invalid args `" + h.key + "` for command `" + h.command + "`: invalid value: string " +
         h.args[h.key].dump() + ", expected " + h.expected;
}

TEST(HostileArgs, ANulOrAnOptionLikeVersionIdIsRefusedAndNothingHappens) {
  TestVault v;
  v.record("a.md", "one\n");
  v.record("a.md", "two\n");
  write_text(v.docs() / "a.md", "unrecorded\n");
  fs::create_directories(v.docs() / "sub");
  const std::string first = v.versions("a.md")[1]["uuid"];
  const std::string key = v.key("a.md");
  const std::string nul_key = key + kNul + "zzz";
  const std::string nul_path = (v.docs() / "a.md").string() + kNul + "zzz";
  const std::string no_nul = "a string without NUL characters";
  const std::string no_dash = "a version id not beginning with \"-\"";

  const Hostile cases[] = {
      {"restore_version", {{"key", nul_key}, {"uuid", first}}, "key", no_nul},
      {"restore_version", {{"key", key}, {"uuid", first + kNul}}, "uuid", no_nul},
      {"disk_text", {{"key", nul_key}}, "key", no_nul},
      {"version_text", {{"key", nul_key}, {"uuid", first}}, "key", no_nul},
      {"list_versions", {{"key", nul_key}}, "key", no_nul},
      {"read_file_text", {{"path", nul_path}}, "path", no_nul},
      {"watch_add", {{"path", (v.docs() / "sub").string() + kNul + "x"}}, "path", no_nul},
      {"watch_remove", {{"path", v.docs().string() + kNul}}, "path", no_nul},
      {"set_name", {{"key", key}, {"uuid", first}, {"name", "a" + kNul + "b"}}, "name", no_nul},
      {"set_win_title", {{"title", "t" + kNul}}, "title", no_nul},
      {"update_open_url", {{"url", "https://example.org/" + kNul}}, "url", no_nul},
      {"update_run", {{"url", "https://x/a.exe" + kNul}, {"sha256", "0"}}, "url", no_nul},
      {"version_text", {{"key", key}, {"uuid", "--help"}}, "uuid", no_dash},
      {"version_text", {{"key", key}, {"uuid", " -r"}}, "uuid", no_dash},
      {"set_name", {{"key", key}, {"uuid", "--help"}, {"name", "x"}}, "uuid", no_dash},
      {"hide_version", {{"key", key}, {"uuid", "-1"}}, "uuid", no_dash},
      {"unhide_version", {{"key", key}, {"uuid", "-1"}}, "uuid", no_dash},
      {"restore_version", {{"key", key}, {"uuid", "--help"}}, "uuid", no_dash},
  };
  for (const Hostile& h : cases) {
    Reply r = v.gui().call(h.command, h.args.dump());
    EXPECT_FALSE(r.ok) << h.command << " " << h.args.dump();
    EXPECT_EQ(r.value, json(refusal(h))) << h.command << " " << h.args.dump();
  }
  // Nothing ran: the document keeps its edits, no version was added, named
  // or hidden, no folder is watched, no title was set.
  EXPECT_EQ(read_text(v.docs() / "a.md"), "unrecorded\n");
  const json rows = v.versions("a.md");
  ASSERT_EQ(rows.size(), 2u);
  for (const json& row : rows) {
    EXPECT_EQ(row["name"], nullptr);
    EXPECT_EQ(row["hidden"], false);
  }
  EXPECT_EQ(v.gui().ok("watch_list"), json::array());
  EXPECT_FALSE(v.gui().window().title());
}

TEST(HostileArgs, OrdinaryTextAndVersionIdsStillPass) {
  TestVault v;
  v.record("a.md", "one\n");
  const std::string id = v.versions("a.md")[0]["uuid"];
  // A selector, a dash inside a name or a path.
  EXPECT_EQ(v.gui().ok("version_text", v.key_uuid("a.md", id)), json("one\n"));
  EXPECT_EQ(v.gui().ok("hide_version", v.key_uuid("a.md", "v1")), json(1));
  json named = json::object({{"key", v.key("a.md")}, {"uuid", id}, {"name", "a-b"}});
  EXPECT_EQ(v.gui().ok("set_name", named.dump()), json(1));
  write_text(v.docs() / "-x.md", "dash\n");
  json path = json::object({{"path", (v.docs() / "-x.md").string()}});
  EXPECT_EQ(v.gui().ok("read_file_text", path.dump()), json("dash\n"));
}

}  // namespace
}  // namespace tw::gui::test
