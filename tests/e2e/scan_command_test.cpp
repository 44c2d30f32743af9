// `tarnwick scan` as a user runs it, over a registry written by hand.
#include <gtest/gtest.h>

#include "platform/files.h"
#include "support/test_support.h"

namespace tw::test {
namespace {

// The first scan records the file on disk and marks the listed-but-absent one as missing once (1
// of 2). The second finds the recorded file unchanged and only then confirms the deletion, so a
// missing file takes two scans to count as deleted.
TEST(ScanCommand, ReportsEachFileThenTheCountersAndConfirmsOnTheSecondRun) {
  Sandbox sb;
  RunResult init = run_program(tarnwick_bin(), {"init"});
  ASSERT_EQ(init.exit_code, 0) << init.err;
  fs::create_directories(sb.root() / "docs");
  // Canonical form, so the expected lines compare against the paths exactly as the scan reports
  // them.
  const fs::path docs = *platform::canonical(sb.root() / "docs");
  const fs::path here = docs / "here.md";
  const fs::path gone = docs / "gone.md";
  write_text(here, "# notes\n");
  // gone.md is listed in the registry but never written.
  write_text(sb.data() / "registry.json",
             "[\n  \"" + here.string() + "\",\n  \"" + gone.string() + "\"\n]\n");

  RunResult first = run_program(tarnwick_bin(), {"scan"});
  EXPECT_EQ(first.exit_code, 0) << first.err;
  EXPECT_EQ(first.err, "");
  EXPECT_EQ(first.out, "✔ 已补录 " + here.string() + "\n… " + gone.string() +
                           " 已从磁盘消失(第 1/2 次确认)\n"
                           "扫描完成:补录 1 无变化 0 缺失待确认 1 确认删除 0 复活 0 错误 0\n");

  RunResult second = run_program(tarnwick_bin(), {"scan"});
  EXPECT_EQ(second.exit_code, 0) << second.err;
  EXPECT_EQ(second.out, "○ 无变化 " + here.string() + "\n✖ 已确认删除 " + gone.string() +
                            "(历史保留,tarnwick restore 可复活)\n"
                            "扫描完成:补录 0 无变化 1 缺失待确认 0 确认删除 1 复活 0 错误 0\n");
}

// A file that cannot be recorded is reported with its reason and counted under errors; the scan
// goes on to the next entry and still exits 0.
TEST(ScanCommand, NamesEachFileItCouldNotRecordWithTheReason) {
  Sandbox sb;
  ASSERT_EQ(run_program(tarnwick_bin(), {"init"}).exit_code, 0);
  fs::create_directories(sb.root() / "docs");
  const fs::path docs = *platform::canonical(sb.root() / "docs");
  // No repository key can hold a backslash.
  const std::string bad = (docs / "a\\b.md").string();
  const fs::path good = docs / "ok.md";
  write_text(bad, "x\n");
  write_text(good, "ok\n");
  // The JSON escape doubles the backslash, so the decoded entry equals `bad`.
  write_text(sb.data() / "registry.json",
             "[\n  \"" + (docs / "a\\\\b.md").string() + "\",\n  \"" + good.string() + "\"\n]\n");
  RunResult r = run_program(tarnwick_bin(), {"scan"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "✘ " + bad + ": 无法映射路径:" + bad + "\n✔ 已补录 " + good.string() +
                       "\n扫描完成:补录 1 无变化 0 缺失待确认 0 确认删除 0 复活 0 错误 1\n");
}

TEST(ScanCommand, ADamagedRegistryPrintsNoReport) {
  Sandbox sb;
  ASSERT_EQ(run_program(tarnwick_bin(), {"init"}).exit_code, 0);
  // An object where an array is expected counts as damage.
  write_text(sb.data() / "registry.json", "{}");
  RunResult r = run_program(tarnwick_bin(), {"scan"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  // rfind at position 0 checks only the prefix, since the parser's detail follows it.
  EXPECT_EQ(r.err.rfind("✘ registry.json 损坏: ", 0), 0u) << r.err;
}

}  // namespace
}  // namespace tw::test
