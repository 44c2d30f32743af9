// Names and notes holding control characters reach the terminal escaped,
// whichever command prints them, while the stored data stays as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace tw::test {
namespace {

// A byte a terminal would obey: every C0 control but the line feed, and DEL.
bool holds_control(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return (b < 0x20 && b != '\n') || b == 0x7f;
  });
}

class ControlCharacters : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(run({"init"}).exit_code, 0);
    notes_ = fs::canonical(sb_.root()) / "notes";
    fs::create_directories(notes_);
  }

  // Runs a command that must succeed; neither stream may carry a control byte.
  RunResult shown(const std::vector<std::string>& args, int exit_code = 0) {
    RunResult r = run_program(tarnwick_bin(), args);
    EXPECT_EQ(r.exit_code, exit_code) << args[0] << ": " << escaped(r.err);
    EXPECT_FALSE(holds_control(r.out)) << args[0] << ": " << escaped(r.out);
    EXPECT_FALSE(holds_control(r.err)) << args[0] << ": " << escaped(r.err);
    return r;
  }

  RunResult run(const std::vector<std::string>& args) { return run_program(tarnwick_bin(), args); }

  Sandbox sb_;
  fs::path notes_;
};

TEST_F(ControlCharacters, NamesAndNotesAreShownEscapedByEveryCommand) {
  // Printed raw, this name clears the screen and rings the bell.
  const std::string name = "evil\x1b[2J\a.md";
  const std::string shown_name = "evil\\x1b[2J\\x07.md";
  const fs::path doc = notes_ / name;
  const std::string content = "one \x1b[1mbold\x1b[0m\n";
  write_text(doc, content);

  RunResult watch = shown({"watch", notes_.string()});
  EXPECT_NE(watch.out.find("基线存证 1 / 无变化 0 / 失败 0"), std::string::npos)
      << escaped(watch.out);

  write_text(doc, content + "two\n");
  RunResult record = shown({"record", doc.string(), "--note", "n\x1b[31mred\a\tX\nsecond line"});
  EXPECT_EQ(record.out, "✔ 已入库 " + (notes_ / shown_name).string() + "\n");

  const std::string key = (notes_ / shown_name).string().substr(1);
  // The note keeps its line break; its other controls are shown.
  const std::string note = "n\\x1b[31mred\\x07\\x09X\nsecond line";
  struct Expect {
    std::vector<std::string> args;
    std::vector<std::string> holds;
  };
  const Expect cases[] = {
      {{"log"}, {"[manual] " + key + "  (" + note + ")\n", "[scan] " + key + "\n"}},
      {{"log", doc.string()}, {key + "  (共 2 版)\n", "[manual]\n       备注:" + note + "\n"}},
      {{"files"}, {shown_name}},
      {{"status"}, {"守望目录     1 个\n"}},
      {{"scan"}, {"○ 无变化 " + (notes_ / shown_name).string() + "\n"}},
      {{"restore", doc.string(), "--at", "v1"},
       {"✔ " + (notes_ / shown_name).string() + " 已恢复到 "}},
  };
  for (const Expect& c : cases) {
    RunResult r = shown(c.args);
    for (const std::string& part : c.holds) {
      EXPECT_NE(r.out.find(part), std::string::npos)
          << c.args[0] << " lacks " << escaped(part) << " in:\n"
          << escaped(r.out);
    }
  }

  // An error naming the file is escaped too.
  RunResult missing = shown({"log", (notes_ / ("no\x1b[2J.md")).string()}, 1);
  EXPECT_EQ(missing.err, "✘ " + (notes_ / "no\\x1b[2J.md").string().substr(1) +
                             " 没有历史(先 tarnwick record)\n");

  // The document's own bytes are written exactly: show is no report.
  RunResult show = run({"show", doc.string(), "--at", "v1"});
  EXPECT_EQ(show.exit_code, 0) << show.err;
  EXPECT_EQ(show.out, content);
  EXPECT_EQ(read_text(doc), content) << "restored as stored";
}

}  // namespace
}  // namespace tw::test
