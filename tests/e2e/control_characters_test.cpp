// Names and notes holding control characters reach the terminal escaped,
// whichever command prints them, while the stored data stays as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace tw::test {
namespace {

// What a terminal would obey or reorder: every C0 control but the line feed
// and TAB, DEL, the C1 controls and the bidirectional controls, in UTF-8.
bool holds_control(const std::string& text) {
  auto byte = [&](size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0; };
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char b = byte(i);
    if ((b < 0x20 && b != '\n' && b != '\t') || b == 0x7f) return true;
    if (b == 0xc2 && byte(i + 1) >= 0x80 && byte(i + 1) <= 0x9f) return true;
    if (b == 0xe2 && byte(i + 1) == 0x80 && byte(i + 2) >= 0xaa && byte(i + 2) <= 0xae) return true;
    if (b == 0xe2 && byte(i + 1) == 0x81 && byte(i + 2) >= 0xa6 && byte(i + 2) <= 0xa9) return true;
  }
  return false;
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
  // A line end in a name would start a line of its own; the right-to-left
  // override would show this name as "...invoicedm.jpg".
  const std::string shown_other = "line\\x0aend invoice\\xe2\\x80\\xaegpj.md";
  const fs::path other = notes_ / "line\nend invoice\u202egpj.md";
  write_text(other, "other\n");

  RunResult watch = shown({"watch", notes_.string()});
  EXPECT_NE(watch.out.find("基线存证 2 / 无变化 0 / 失败 0"), std::string::npos)
      << escaped(watch.out);

  write_text(doc, content + "two\n");
  RunResult record =
      shown({"record", doc.string(), "--note", "n\x1b[31mred\a\tX \\x41\nsecond line"});
  EXPECT_EQ(record.out, "✔ 已入库 " + (notes_ / shown_name).string() + "\n");

  const std::string key = (notes_ / shown_name).string().substr(1);
  const std::string other_key = (notes_ / shown_other).string().substr(1);
  // The note keeps its line break, its TAB and its backslash; its other
  // controls are shown.
  const std::string note = "n\\x1b[31mred\\x07\tX \\x41\nsecond line";
  struct Expect {
    std::vector<std::string> args;
    std::vector<std::string> holds;
  };
  const Expect cases[] = {
      {{"log"}, {"[manual] " + key + "  (" + note + ")\n", "[scan] " + key + "\n"}},
      {{"log", doc.string()}, {key + "  (共 2 版)\n", "[manual]\n       备注:" + note + "\n"}},
      {{"log", other.string()}, {other_key + "  (共 1 版)\n"}},
      {{"files"}, {shown_name, shown_other}},
      {{"status"}, {"守望目录     1 个\n"}},
      {{"scan"},
       {"○ 无变化 " + (notes_ / shown_name).string() + "\n",
        "○ 无变化 " + (notes_ / shown_other).string() + "\n"}},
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

  // An error naming the file is escaped too; its TAB stays.
  RunResult missing = shown({"log", (notes_ / ("no\x1b[2J\t.md")).string()}, 1);
  EXPECT_EQ(missing.err, "✘ " + (notes_ / "no\\x1b[2J\t.md").string().substr(1) +
                             " 没有历史(先 tarnwick record)\n");

  // So is a refused argument that the refusal quotes.
  RunResult refused = shown({"record", doc.string(), "b\x1b[2J.md"}, 2);
  EXPECT_NE(refused.err.find("b\\x1b[2J.md"), std::string::npos) << escaped(refused.err);

  // The document's own bytes are written exactly: show is no report.
  RunResult show = run({"show", doc.string(), "--at", "v1"});
  EXPECT_EQ(show.exit_code, 0) << show.err;
  EXPECT_EQ(show.out, content);
  EXPECT_EQ(read_text(doc), content) << "restored as stored";
}

}  // namespace
}  // namespace tw::test
