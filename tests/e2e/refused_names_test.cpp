// A document whose name Fossil refuses ("🎉 party.md"), used as a user would:
// recorded, listed, shown, compared, named, restored, blamed and confirmed
// deleted, always under its real name, with a repository Fossil finds whole.
#include <gtest/gtest.h>

#include "base/unicode_text.h"
#include "platform/files.h"
#include "support/test_support.h"

namespace tw::test {
namespace {

class RefusedNames : public testing::Test {
 protected:
  // Every test starts from a fresh vault. docs_ is canonicalised so that doc_ and key_ match the
  // absolute path the program stores.
  void SetUp() override {
    ASSERT_EQ(run({"init"}).exit_code, 0);
    fs::create_directories(sb_.root() / "docs");
    docs_ = *platform::canonical(sb_.root() / "docs");
    doc_ = docs_ / "🎉 party.md";
    // key_ is the document's absolute path without its leading slash. For /s/docs/🎉 party.md it is
    // "s/docs/🎉 party.md", the form the timeline and version list print.
    key_ = doc_.string().substr(1);
  }

  // Runs the program in the documents' folder, as a user in a terminal.
  RunResult run(const std::vector<std::string>& args) {
    // Runs in docs_, so the bare name "🎉 party.md" resolves there as a relative path.
    return run_program(tarnwick_bin(), args, {}, {}, docs_);
  }
  // The standard output of a run that must succeed.
  std::string out(const std::vector<std::string>& args) {
    RunResult r = run(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Users never see the escaped name.
    EXPECT_EQ(r.out.find("%F0"), std::string::npos) << r.out;
    return r.out;
  }
  RunResult fossil(const std::vector<std::string>& args) {
    // Fossil runs inside the sandbox's checkout folder, so its commands act on the repository the
    // program writes.
    return run_program("/usr/bin/fossil", args, {}, {}, sb_.data() / "checkout");
  }

  Sandbox sb_;
  fs::path docs_;
  fs::path doc_;
  std::string key_;
};

TEST_F(RefusedNames, EveryCommandShowsTheRealName) {
  write_text(doc_, "one\n");
  EXPECT_EQ(out({"record", "🎉 party.md"}), "✔ 已入库 🎉 party.md\n");
  write_text(doc_, "one\ntwo\n");
  EXPECT_EQ(out({"record", "🎉 party.md", "--note", "🎂 第二稿"}), "✔ 已入库 🎉 party.md\n");
  // Recording unchanged content is skipped and adds no version, so the version list below counts
  // exactly 2.
  EXPECT_EQ(out({"record", "🎉 party.md"}), "○ 无变化,跳过 🎉 party.md\n");

  const std::string timeline = out({"log"});
  EXPECT_NE(timeline.find("[manual] " + key_ + "  (🎂 第二稿)\n"), std::string::npos) << timeline;
  const std::string versions = out({"log", "🎉 party.md"});
  // rfind(x, 0) == 0 checks that the output begins with x.
  EXPECT_EQ(versions.rfind(key_ + "  (共 2 版)\n", 0), 0u) << versions;
  EXPECT_NE(versions.find("+1 −0  [manual]\n       备注:🎂 第二稿\n"), std::string::npos)
      << versions;
  const std::string files = out({"files"});
  // The name is padded to 28 columns, then the count of 2 versions follows. This only matches if
  // files lists the real name, not an escaped one.
  EXPECT_EQ(files.rfind(pad_right("🎉 party.md", 28) + "   2 条  ", 0), 0u) << files;
  EXPECT_NE(files.find("  " + docs_.string().substr(1) + "/\n"), std::string::npos) << files;

  EXPECT_EQ(out({"show", "🎉 party.md", "--at", "v1"}), "one\n");
  EXPECT_NE(out({"diff", "🎉 party.md", "--from", "v1", "--to", "v2"}).find("\n+two\n"),
            std::string::npos);
  write_text(doc_, "one\ntwo\nthree\n");
  EXPECT_NE(out({"diff", "🎉 party.md"}).find("+++ 磁盘现状\n"), std::string::npos);
  const std::string blame = out({"blame", "🎉 party.md"});
  EXPECT_NE(blame.find("two"), std::string::npos) << blame;

  EXPECT_EQ(out({"name", "🎉 party.md", "--at", "v1", "--set", "初稿"}), "✔ v1 已命名「初稿」\n");
  EXPECT_NE(out({"log", "🎉 party.md"}).find("「初稿」"), std::string::npos);

  const std::string restored = out({"restore", "🎉 party.md", "--at", "v1"});
  EXPECT_EQ(restored.rfind("✔ " + doc_.string() + " 已恢复到 ", 0), 0u) << restored;
  EXPECT_EQ(read_text(doc_), "one\n");
  // There are four versions: the two recorded, then the safety version of the three-line text on
  // disk and the restored v1 itself.
  EXPECT_NE(out({"log", "🎉 party.md"}).find("(共 4 版)"), std::string::npos);

  RunResult integrity = fossil({"test-integrity"});
  EXPECT_EQ(integrity.exit_code, 0) << integrity.out << integrity.err;
}

TEST_F(RefusedNames, TheScanConfirmsItsDeletion) {
  write_text(doc_, "one\n");
  // The registry is written by hand, so the first scan finds a registered document with no
  // versions and records it.
  write_text(sb_.data() / "registry.json", "[\n  \"" + doc_.string() + "\"\n]\n");
  EXPECT_EQ(out({"scan"}),
            "✔ 已补录 " + doc_.string() +
                "\n扫描完成:补录 1 无变化 0 缺失待确认 0 确认删除 0 复活 0 错误 0\n");
  fs::remove(doc_);
  // A single scan that misses the file only counts a first confirmation. The second scan confirms
  // the deletion.
  EXPECT_NE(out({"scan"}).find("第 1/2 次确认"), std::string::npos);
  EXPECT_EQ(out({"scan"}), "✖ 已确认删除 " + doc_.string() +
                               "(历史保留,tarnwick restore 可复活)\n"
                               "扫描完成:补录 0 无变化 0 缺失待确认 0 确认删除 1 复活 0 错误 0\n");
  // The removal is stored: the newest check-in no longer holds the document.
  RunResult held = fossil({"ls", "-r", "tip"});
  EXPECT_EQ(held.exit_code, 0) << held.err;
  // Empty output means the tip check-in lists no file at all.
  EXPECT_EQ(held.out, "");
  EXPECT_NE(out({"files"}).find("  (已删除)\n"), std::string::npos);
  EXPECT_NE(out({"log"}).find("[scan] " + key_ + "  (文件已从磁盘消失"), std::string::npos);

  // v1 stays in the history after the deletion, so restoring it brings the document back with its
  // first text.
  EXPECT_EQ(out({"restore", "🎉 party.md", "--at", "v1"}).find("✔ "), 0u);
  EXPECT_EQ(read_text(doc_), "one\n");

  RunResult integrity = fossil({"test-integrity"});
  EXPECT_EQ(integrity.exit_code, 0) << integrity.out << integrity.err;
}

}  // namespace
}  // namespace tw::test
