// The rules the preview mock imitates, from the case tables it is tested
// with too (gui/contract/cases): what a version name becomes, and the lines
// each version added and removed.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "gui_test_support.h"

namespace tw::gui::test {
namespace {

// Returns the file's "cases" array, or an empty array when the key is absent, so the size
// assertions in the tests catch an empty table.
json cases_of(const std::string& file) {
  std::ifstream in(std::string(TARNWICK_CONTRACT_CASES) + "/" + file);
  std::stringstream text;
  text << in.rdbuf();
  const json doc = json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
  EXPECT_TRUE(doc.is_object()) << "unreadable: " << file;
  return doc.value("cases", json::array());
}

// Every case renames the same single version. A refused case must give a null-key error with the
// table's exact message. Any other case must store the table's "stored" value.
TEST(SharedCases, VersionNamesAreStoredOrRefusedAsTheTableSays) {
  const json cases = cases_of("version_names.json");
  ASSERT_GE(cases.size(), 10u);
  TestVault v;
  v.record("a.md", "one\n");
  const std::string uuid = v.versions("a.md")[0]["uuid"];
  for (const json& c : cases) {
    json args = {{"key", v.key("a.md")}, {"uuid", uuid}, {"name", c["name"]}};
    const Reply reply = v.gui().call("set_name", args.dump());
    if (c.contains("refused")) {
      EXPECT_FALSE(reply.ok) << c;
      EXPECT_EQ(reply.value, err_payload("", c["refused"])) << c;
      continue;
    }
    EXPECT_TRUE(reply.ok) << c << ": " << reply.text;
    EXPECT_EQ(v.versions("a.md")[0]["name"], c["stored"]) << c;
  }
}

TEST(SharedCases, LineCountsFollowTheTable) {
  const json cases = cases_of("line_counts.json");
  ASSERT_GE(cases.size(), 5u);
  TestVault v;
  for (size_t i = 0; i < cases.size(); ++i) {
    // Each case gets its own file, so its versions do not mix with another case's.
    const std::string name = "case" + std::to_string(i) + ".md";
    for (const json& text : cases[i]["texts"]) v.record(name, text.get<std::string>());
    json counts = json::array();
    const json rows = v.versions(name);
    // Rows are walked from last to first, so the pairs line up with the table's order of texts.
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
      counts.push_back({(*row)["added"], (*row)["removed"]});
    }
    EXPECT_EQ(counts, cases[i]["counts"]) << cases[i];
  }
}

}  // namespace
}  // namespace tw::gui::test
