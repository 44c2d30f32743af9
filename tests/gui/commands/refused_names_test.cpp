// A document whose name Fossil refuses, as the window lists, shows, names and
// restores it: always under its real key.
#include <gtest/gtest.h>

#include "gui_test_support.h"

namespace tw::gui::test {
namespace {

// The emoji name is recorded twice, the second time with a note. Every command is given
// v.key(name), while the file list still shows the plain name next to that key.
TEST(RefusedNames, TheListsAndTextsUseTheRealKey) {
  TestVault v;
  const std::string name = "🎉 party.md";
  v.record(name, "one\n");
  v.record(name, "one\ntwo\n", "🎂");

  const json files = v.gui().ok("list_files", R"({"includeHidden":false})");
  ASSERT_EQ(files.size(), 1u) << files;
  EXPECT_EQ(files[0]["key"], v.key(name));
  EXPECT_EQ(files[0]["name"], name);
  EXPECT_EQ(files[0]["versions"], 2);

  const json rows = v.versions(name);
  ASSERT_EQ(rows.size(), 2u) << rows;
  EXPECT_EQ(rows[0]["note"], "🎂");
  // Each version reports one added line: "one" in the first, "two" in the second.
  EXPECT_EQ(rows[0]["added"], 1);
  EXPECT_EQ(rows[1]["added"], 1);
  EXPECT_EQ(v.gui().ok("version_text", v.key_uuid(name, rows[1]["uuid"])), json("one\n"));
  EXPECT_EQ(v.gui().ok("version_text", v.key_uuid(name, rows[0]["uuid"])), json("one\ntwo\n"));
  EXPECT_EQ(v.gui().ok("disk_text", "{" + arg("key", v.key(name)) + "}"), json("one\ntwo\n"));

  json named = json::object();
  named["key"] = v.key(name);
  // "v1" selects the oldest version by number, so set_name answers 1 and rows[1], the oldest in
  // newest-first order, carries the name.
  named["uuid"] = "v1";
  named["name"] = "初稿";
  EXPECT_EQ(v.gui().ok("set_name", named.dump()), json(1));
  EXPECT_EQ(v.versions(name)[1]["name"], "初稿");

  // The document on disk matches the newest version, so the restore adds exactly one version, the
  // third, with the restore source.
  EXPECT_EQ(v.gui().ok("restore_version", v.key_uuid(name, rows[1]["uuid"])), json(nullptr));
  EXPECT_EQ(read_text(v.docs() / name), "one\n");
  const json after = v.versions(name);
  ASSERT_EQ(after.size(), 3u) << after;
  EXPECT_EQ(after[0]["src"], "ombrel-restore");
}

}  // namespace
}  // namespace tw::gui::test
