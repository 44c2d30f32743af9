// The read-only history commands as a user runs them: log, files, show,
// diff, blame and status, with their report layouts.
#include <gtest/gtest.h>

#include <sstream>

#include "base/unicode_text.h"
#include "core/support/local_time.h"
#include "support/cli_vault_fixture.h"

namespace tw::test {
namespace {

class HistoryCommands : public CliVaultFixture {
 protected:
  // Drops the first character of the path, the leading slash of an absolute path, to give the
  // repository name; for example "/s/docs/n.md" becomes "s/docs/n.md".
  std::string key(const std::string& name) { return (docs_ / name).string().substr(1); }
  // Every direct fossil call in these tests runs with this folder as its working directory.
  fs::path checkout() { return sb_.data() / "checkout"; }

  // Check-in ids and Unix times of `name`, oldest first.
  std::vector<std::pair<std::string, int64_t>> versions(const std::string& name) {
    // The joins pair each check-in that touched the file (mlink) with its id (blob.uuid) and its
    // time (event.mtime). fid>0 keeps only rows where the file has content. Ordering by mid after
    // mtime keeps two check-ins made in the same second in a fixed order. Each output line reads
    // "uuid|seconds".
    RunResult r =
        run_program("/usr/bin/fossil",
                    {"sql", "--readonly", "-list", "-separator", "|",
                     "SELECT blob.uuid, strftime('%s',event.mtime) FROM mlink JOIN blob ON "
                     "mlink.mid=blob.rid JOIN event ON event.objid=mlink.mid JOIN filename ON "
                     "filename.fnid=mlink.fnid WHERE filename.name='" +
                         key(name) + "' AND mlink.fid>0 ORDER BY event.mtime, mlink.mid"},
                    {}, {}, checkout());
    // When the file has no history the query prints nothing and the result is empty.
    std::vector<std::pair<std::string, int64_t>> out;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
      const size_t bar = line.find('|');
      // The id is the text before the bar and the time is the text after it.
      out.emplace_back(line.substr(0, bar), std::stoll(line.substr(bar + 1)));
    }
    return out;
  }

  // "v3   2026-12-13 20:33:11  0b39a2bd93  +1 −0  [manual]"
  static std::string fmt_line(int n, const std::pair<std::string, int64_t>& v,
                              const std::string& counts) {
    // The number is padded to three characters, so 3 becomes "3  " and, with the separator space,
    // "v3   " as in the sample above. The id is cut to its first 10 characters.
    std::string number = std::to_string(n);
    number.resize(3, ' ');
    return "v" + number + " " + format_local_time(v.second) + "  " + v.first.substr(0, 10) + "  " +
           counts + "  [manual]";
  }

  // The ASSERT_EQ in this void helper stops only the helper on failure. The calling test goes on
  // and reports the failure.
  void fossil_tag(const std::vector<std::string>& args) {
    std::vector<std::string> full = {"tag"};
    full.insert(full.end(), args.begin(), args.end());
    ASSERT_EQ(run_program("/usr/bin/fossil", full, {}, {}, checkout()).exit_code, 0);
  }
};

// With nothing recorded, both listings print a hint on stdout. A log of one document fails with
// exit code 1 and the message on stderr.
TEST_F(HistoryCommands, EmptyVaultSaysHowToStart) {
  EXPECT_EQ(run({"log"}).out, "(时间线为空,tarnwick record <file.md> 开始记录)\n");
  EXPECT_EQ(run({"files"}).out, "(还没有任何文件有历史,tarnwick record <file.md> 开始记录)\n");
  RunResult none = run({"log", (docs_ / "n.md").string()});
  EXPECT_EQ(none.exit_code, 1);
  EXPECT_EQ(none.err, "✘ " + key("n.md") + " 没有历史(先 tarnwick record)\n");
}

// The added/removed counts come from the three contents. v1 adds two lines to nothing (+2 −0). v2
// replaces "two" with "2" and adds "three" (+2 −1). v3 adds "four" (+1 −0). The raw hidden tag
// drops v2 from the default log and from the header counts, and the name tag on v1 is shown in 「」.
TEST_F(HistoryCommands, LogOfADocumentShowsNumbersNamesHiddenAndNotes) {
  record("n.md", "one\ntwo\n");
  record("n.md", "one\n2\nthree\n", {"--note", "第二稿"});
  record("n.md", "one\n2\nthree\nfour\n");
  const auto v = versions("n.md");
  ASSERT_EQ(v.size(), 3u);
  fossil_tag({"add", "ombrel-name", v[0].first, "初稿"});
  fossil_tag({"add", "--raw", "hidden", v[1].first});

  // versions() is oldest first and the numbers start at 1, so vN is v[N-1].
  auto line = [&](int n, const std::string& added_removed) {
    return fmt_line(n, v[n - 1], added_removed);
  };
  const std::string doc = (docs_ / "n.md").string();
  EXPECT_EQ(run({"log", doc}).out, key("n.md") + "  (共 3 版,1 条已隐藏,--all 显示)\n" +
                                       line(3, "+1 −0") + "\n" + line(1, "+2 −0") + "「初稿」\n");
  EXPECT_EQ(run({"log", doc, "--all"}).out,
            key("n.md") + "  (共 3 版)\n" + line(3, "+1 −0") + "\n" + line(2, "+2 −1") +
                "  (已隐藏)\n       备注:第二稿\n" + line(1, "+2 −0") + "「初稿」\n");
}

// b was recorded after a, so its line must come first. The repository's own initial check-in must
// not show up in the list.
TEST_F(HistoryCommands, LogOverAllDocumentsListsNewestFirstWithNotes) {
  record("a.md", "a\n");
  record("b.md", "b\n", {"--note", "备注"});
  const std::string out = run({"log"}).out;
  const std::string b_line = "[manual] " + key("b.md") + "  (备注)\n";
  const std::string a_line = "[manual] " + key("a.md") + "\n";
  ASSERT_NE(out.find(b_line), std::string::npos) << out;
  EXPECT_LT(out.find(b_line), out.find(a_line));
  EXPECT_EQ(out.find("initial empty check-in"), std::string::npos);
  // Beyond SQLite's largest integer the count is capped, never an error.
  RunResult all = run({"log", "-n", "18446744073709551615"});
  EXPECT_EQ(all.exit_code, 0) << all.err;
  EXPECT_NE(all.out.find(a_line), std::string::npos) << all.out;
  // With a limit of one, only b, the newest entry, is listed.
  EXPECT_EQ(run({"log", "-n", "1"}).out.find(a_line), std::string::npos);
}

// pad_right counts characters, not UTF-8 bytes, so the 5-character name 笔记.md gets 23 blanks. "2"
// is the number of versions, the time is the newest one to the minute, and the folder is shown
// without its leading slash but with a trailing one.
TEST_F(HistoryCommands, FilesPadsNamesByCharactersAndShowsTheFolder) {
  record("笔记.md", "x\n");
  record("笔记.md", "y\n");
  const auto v = versions("笔记.md");
  const std::string expected = pad_right("笔记.md", 28) + "   2 条  " +
                               format_local_time(v.back().second, "%Y-%m-%d %H:%M") + "  " +
                               docs_.string().substr(1) + "/\n";
  EXPECT_EQ(run({"files"}).out, expected);
}

// b's only version is hidden, so the whole document counts as hidden and is listed only with
// --all.
TEST_F(HistoryCommands, FilesWithoutAllLeavesOutFullyHiddenDocuments) {
  record("a.md", "a\n");
  record("b.md", "b\n");
  fossil_tag({"add", "--raw", "hidden", versions("b.md")[0].first});
  const std::string plain = run({"files"}).out;
  EXPECT_EQ(plain.find("b.md"), std::string::npos) << plain;
  EXPECT_NE(run({"files", "--all"}).out.find("b.md"), std::string::npos);
}

// The first content mixes bytes that are not UTF-8, a CRLF and no final newline. show must pass
// them through unchanged. "head" names the newest version, and asking for v3 of two versions is
// refused.
TEST_F(HistoryCommands, ShowWritesTheStoredBytesExactly) {
  const std::string first = std::string("raw \xff\xfe bytes\r\nno newline at end");
  record("n.txt", first);
  record("n.txt", "second\n");
  RunResult r = run({"show", (docs_ / "n.txt").string(), "--at", "v1"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, first);
  EXPECT_EQ(run({"show", (docs_ / "n.txt").string(), "--at", "head"}).out, "second\n");
  RunResult range = run({"show", (docs_ / "n.txt").string(), "--at", "v3"});
  EXPECT_EQ(range.err, "✘ v3 超出范围(共 2 版)\n");
}

TEST_F(HistoryCommands, DiffOfTwoVersionsEqualsGnuDiff) {
  const std::string a = "one\ntwo\nthree\nfour\nfive\nsix\nseven\neight\nnine\nten\n";
  const std::string b = "one\nTWO\nthree\nfour\nfive\nsix\nseven\neight\nnine\nten\neleven";
  record("n.md", a);
  record("n.md", b);
  const auto v = versions("n.md");
  write_text(sb_.root() / "a", a);
  write_text(sb_.root() / "b", b);
  const std::string label1 = "v1 " + format_local_time(v[0].second);
  const std::string label2 = "v2 " + format_local_time(v[1].second);
  RunResult gnu =
      run_program("/usr/bin/diff", {"-u", "--label", label1, "--label", label2,
                                    (sb_.root() / "a").string(), (sb_.root() / "b").string()});
  RunResult ours = run({"diff", (docs_ / "n.md").string(), "--from", "v1", "--to", "v2"});
  ASSERT_EQ(ours.exit_code, 0) << ours.err;
  EXPECT_EQ(ours.out, gnu.out);
  EXPECT_NE(ours.out.find("\\ No newline at end of file"), std::string::npos);

  // The same version on both sides prints nothing.
  EXPECT_EQ(run({"diff", (docs_ / "n.md").string(), "--from", "v2", "--to", "head"}).out, "");
}

// Without --from/--to the newest stored version is compared with the file on disk. A file that is
// gone is diffed as empty, so both stored lines show as removed (@@ -1,2 +0,0 @@).
TEST_F(HistoryCommands, DiffAgainstTheDiskAndRefusals) {
  record("n.md", "kept\ngone\n");
  const std::string doc = (docs_ / "n.md").string();
  EXPECT_EQ(run({"diff", doc}).out, "");  // unchanged
  const auto v = versions("n.md");

  fs::remove(docs_ / "n.md");
  const std::string label = "库内 " + format_local_time(v[0].second);
  EXPECT_EQ(run({"diff", doc}).out,
            "--- " + label + "\n+++ 磁盘现状\n@@ -1,2 +0,0 @@\n-kept\n-gone\n");

  // --from without --to is refused with exit code 1.
  RunResult alone = run({"diff", doc, "--from", "v1"});
  EXPECT_EQ(alone.exit_code, 1);
  EXPECT_EQ(alone.err, "✘ --from 与 --to 需成对使用\n");
  RunResult none = run({"diff", (docs_ / "other.md").string()});
  EXPECT_EQ(none.err, "✘ " + key("other.md") + " 没有历史\n");
}

// "a" comes from v1 and "b" from v2, so the short ids of both check-ins must appear in the output.
TEST_F(HistoryCommands, BlameNamesTheVersionOfEachLine) {
  record("n.md", "a\n");
  record("n.md", "a\nb\n");
  const auto v = versions("n.md");
  const std::string out = run({"blame", (docs_ / "n.md").string()}).out;
  EXPECT_NE(out.find(v[0].first.substr(0, 10)), std::string::npos) << out;
  EXPECT_NE(out.find(v[1].first.substr(0, 10)), std::string::npos) << out;
  EXPECT_EQ(run({"blame", (docs_ / "none.md").string()}).err,
            "✘ " + key("none.md") + " 没有历史\n");
}

// index.db is overwritten with 4096 filler bytes and then deleted. Each time, log must rebuild it
// quietly: exit code 0, empty stderr and the same output as before.
TEST_F(HistoryCommands, ADamagedIndexIsRebuiltWithoutAWord) {
  record("n.md", "a\n");
  record("n.md", "a\nb\n");
  const std::string before = run({"log", (docs_ / "n.md").string()}).out;
  write_text(sb_.data() / "index.db", std::string(4096, '\x5a'));
  RunResult after = run({"log", (docs_ / "n.md").string()});
  EXPECT_EQ(after.exit_code, 0);
  EXPECT_EQ(after.err, "");
  EXPECT_EQ(after.out, before);
  fs::remove(sb_.data() / "index.db");
  EXPECT_EQ(run({"log", (docs_ / "n.md").string()}).out, before);
}

TEST_F(HistoryCommands, TimeSelectorsPickByRecordingTime) {
  record("n.md", "a\n");
  record("n.md", "a\nb\n");
  const std::string doc = (docs_ / "n.md").string();
  // Both versions were made moments ago: "3分钟前" lies before them, "刚才"
  // after them, and today's period holds them.
  EXPECT_EQ(run({"show", doc, "--at", "3分钟前"}).err,
            "✘ 所选时刻早于该文件最早版本(tarnwick log 查看全部时间)\n");
  EXPECT_EQ(run({"show", doc, "--at", "刚才"}).out, "a\nb\n");
  EXPECT_EQ(run({"show", doc, "--at", "今天"}).out, "a\nb\n");
}

// rfind(x, 0) == 0 checks that the output starts with x, so the vault line must come first. With
// no watched folders, no folder line is printed at all.
TEST_F(HistoryCommands, StatusSummarisesTheDataFolder) {
  record("n.md", "a\n");
  const std::string out = run({"status"}).out;
  EXPECT_EQ(out.rfind("vault       " + (sb_.data() / "vault.fossil").string() + "\n", 0), 0u)
      << out;
  EXPECT_NE(out.find("有历史文件   1\n"), std::string::npos);
  EXPECT_NE(out.find("守望名单     0 个\n"), std::string::npos);
  EXPECT_EQ(out.find("守望目录"), std::string::npos);
  EXPECT_NE(out.find("守护进程     未运行\n"), std::string::npos);
  EXPECT_NE(out.find(" MB\n"), std::string::npos);
}

// status only reads: a damaged hash cache is an error, left where it is for
// the next recording to set aside, after which status names it; a damaged
// list ends the command, before anything is printed (the registry) or after
// the first three lines (the watched folders).
TEST_F(HistoryCommands, StatusWithDamagedFiles) {
  record("n.md", "a\n");
  const std::string vault_line = "vault       " + (sb_.data() / "vault.fossil").string() + "\n";
  // Keeping only the first 40 characters cuts the cache file short, and status must report it as
  // damaged.
  const std::string half = read_text(sb_.data() / "hashcache.json").substr(0, 40);

  write_text(sb_.data() / "hashcache.json", half);
  RunResult r = run({"status"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("✘ hashcache.json 损坏: ", 0), 0u) << r.err;
  // status leaves the damaged file exactly as it found it.
  EXPECT_EQ(read_text(sb_.data() / "hashcache.json"), half);
  // Lists the files in the data folder whose names start with hashcache.json.damaged-, which is
  // where a damaged cache is moved aside.
  const auto set_aside = [&] {
    std::vector<fs::path> aside;
    for (const auto& e : fs::directory_iterator(sb_.data())) {
      if (e.path().filename().string().starts_with("hashcache.json.damaged-")) aside.push_back(e);
    }
    return aside;
  };
  EXPECT_TRUE(set_aside().empty());

  // The next save is recorded, and the cache set aside meanwhile is named.
  record("n.md", "a\nb\n");
  const auto aside = set_aside();
  ASSERT_EQ(aside.size(), 1u);
  // The copy set aside holds the cut-short content, and the warning naming it is the last line of
  // status, after the size line.
  EXPECT_EQ(read_text(aside[0]), half);
  r = run({"status"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.rfind(vault_line + "有历史文件   1\n", 0), 0u) << r.out;
  EXPECT_TRUE(r.out.ends_with("MB\n⚠ hashcache.json 损坏,已另存为 " + aside[0].string() +
                              ",以空缓存继续(查看后可删除)\n"))
      << r.out;

  // A registry holding [1] stops status before it prints anything.
  write_text(sb_.data() / "registry.json", "[1]");
  r = run({"status"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("✘ registry.json 损坏: ", 0), 0u) << r.err;

  // With the registry valid again, a cut-short watch.json lets the first three lines print before
  // the error.
  write_text(sb_.data() / "registry.json", "[]");
  write_text(sb_.data() / "watch.json", "[");
  r = run({"status"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, vault_line + "有历史文件   1\n守望名单     0 个\n");
  EXPECT_EQ(r.err.rfind("✘ watch.json 损坏(可删除后重执行 watch 修复): ", 0), 0u) << r.err;
}

}  // namespace
}  // namespace tw::test
