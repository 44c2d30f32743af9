// The desktop program's launch arguments: flags, one document, a pair to
// compare, pieces re-joined at blanks, and every refusal text.
#include "app/command/launch_args.h"

#include <gtest/gtest.h>

#include "gui_test_support.h"

namespace tw::gui::test {
namespace {

LaunchState with_file(std::string file) {
  LaunchState s;
  s.file = std::move(file);
  return s;
}

TEST(LaunchArgs, FlagsAndASingleDocument) {
  LaunchState none;
  EXPECT_EQ(parse_launch_args({}), none);
  // A document that does not exist is kept as given; nothing is checked.
  EXPECT_EQ(parse_launch_args({"missing.md"}), with_file("missing.md"));
  EXPECT_EQ(parse_launch_args({"-v", "a.md"}), with_file("a.md"));
  EXPECT_EQ(parse_launch_args({"-"}), with_file("-"));
  EXPECT_EQ(parse_launch_args({""}), with_file(""));
  EXPECT_EQ(parse_launch_args({"--theme=dark", "--APP", "a\xff.md"}), with_file("a\xff.md"));

  LaunchState themed;
  themed.theme = "--app";
  themed.file = "x";
  EXPECT_EQ(parse_launch_args({"--theme", "--app", "x"}), themed);
  // The last flag wins, and a flag at the end clears its value.
  EXPECT_EQ(parse_launch_args({"--theme", "dark", "--theme"}), none);
  LaunchState branded = with_file("a.md");
  branded.app = "vantrel";
  branded.theme = "light";
  EXPECT_EQ(parse_launch_args({"--app", "x", "--theme", "light", "a.md", "--app", "vantrel"}),
            branded);
}

class LaunchPairs : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "My Notes");
    fs::create_directories(dir_ / "d1");
    fs::create_directories(dir_ / "d2");
    write_text(dir_ / "My Notes" / "a.md", "a");
    write_text(dir_ / "My Notes" / "b.md", "b");
    write_text(dir_ / "f.md", "f");
  }
  std::string p(const std::string& name) const { return (dir_ / name).string(); }

  TempDir dir_;
};

TEST_F(LaunchPairs, TwoPathsAreCheckedAsTheyAre) {
  const std::string a = p("My Notes/a.md"), b = p("My Notes/b.md");
  LaunchState pair;
  pair.compare = CompareTarget{"file", a, b};
  EXPECT_EQ(parse_launch_args({a, b}), pair);

  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const Case cases[] = {
      {{p("nope"), p("nope2")}, "路径不存在: " + p("nope")},
      {{a, p("nope2")}, "路径不存在: " + p("nope2")},
      {{p("d1"), p("d2")}, "不支持比较文件夹,请选择两个文件"},
      {{a, p("d1")}, "须为两个文件"},
      {{"/dev/null", a}, "须为两个文件"},
      {{"--app", "vantrel", p("nope"), p("nope2")}, "白牌模式(--app)仅支持单文件直连"},
      {{"--app", "other", a, b}, "白牌模式(--app)仅支持单文件直连"},
  };
  for (const Case& c : cases) {
    LaunchState s = parse_launch_args(c.args);
    EXPECT_EQ(s.error, c.error) << c.args[0];
    EXPECT_FALSE(s.compare);
    EXPECT_FALSE(s.file);
  }
}

TEST_F(LaunchPairs, PiecesAreRejoinedAtTheFirstSplitWhereBothHalvesExist) {
  // "<dir>/My Notes/a.md <dir>/My Notes/b.md" split at every blank.
  const std::string base = dir_.path().string();
  const std::vector<std::string> pieces = {base + "/My", "Notes/a.md", base + "/My", "Notes/b.md"};
  LaunchState pair;
  pair.compare = CompareTarget{"file", p("My Notes/a.md"), p("My Notes/b.md")};
  EXPECT_EQ(parse_launch_args(pieces), pair);

  // No split gives two existing paths yet; then the first that does decides,
  // also when its check fails.
  EXPECT_EQ(parse_launch_args({p("d1"), p("d2"), "x"}).error,
            "用法: tarnwick ui <路径A> <路径B>——两个文件(收到 3 段,无法还原为两个有效路径)");
  fs::create_directories(dir_ / "d2 x");
  EXPECT_EQ(parse_launch_args({p("d1"), p("d2"), "x"}).error, "不支持比较文件夹,请选择两个文件");

  LaunchState never = parse_launch_args({"q1", "q2", "q3"});
  EXPECT_EQ(never.error,
            "用法: tarnwick ui <路径A> <路径B>——两个文件(收到 3 段,无法还原为两个有效路径)");
}

}  // namespace
}  // namespace tw::gui::test
