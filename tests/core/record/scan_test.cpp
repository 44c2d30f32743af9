// The scan of registered files with the real Fossil in an isolated vault.
#include "core/record/scan.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "core/fossil/fossil_commands.h"
#include "core/lists/hashcache.h"
#include "core/lists/registry.h"
#include "core/record/record.h"
#include "core/support/sha256.h"
#include "core/vault/vault_key.h"
#include "platform/files.h"
#include "support/test_support.h"
#include "support/vault_fixture.h"

namespace tw {
namespace {

using test::read_text;
using test::write_script;
using test::write_text;
using Lines = std::vector<std::string>;

// Text the scan prints for a registered path it cannot find as a file; `n` counts the scans so far
// of the two that confirm a deletion, and the tests shown only reach 1.
std::string missing_line(const fs::path& p, int n) {
  return "… " + p.string() + " 已从磁盘消失(第 " + std::to_string(n) + "/2 次确认)";
}
// Text the scan prints when the second missing scan confirms a deletion.
std::string confirmed_line(const fs::path& p) {
  return "✖ 已确认删除 " + p.string() + "(历史保留,tarnwick restore 可复活)";
}

// The report's lines as printed, for one comparison.
Lines texts(const ScanReport& r) {
  Lines out;
  // text() gives the whole printed line; the FIFO test shows it is the ScanLine's three parts
  // joined.
  for (const ScanLine& line : r.lines) out.push_back(line.text());
  return out;
}

// The six counters in report order, for one comparison.
std::vector<uint64_t> counters(const ScanReport& r) {
  // Order matches the report: recorded, unchanged, pending, deleted, revived, errors, so {1, 0, 0,
  // 0, 0, 0} reads as one file recorded and nothing else.
  return {r.recorded, r.unchanged, r.pending, r.deleted, r.revived, r.errors};
}

// Each helper below turns a failure into a non-fatal test failure and returns an empty value, so
// one test can go on checking after a broken step.
class ScanTest : public test::VaultFixture {
 protected:
  // Writing the same name again overwrites the file, which is how the tests bring a removed
  // document back.
  fs::path doc(const std::string& name, const std::string& text = "hello\n") {
    write_text(docs_ / name, text);
    return docs_ / name;
  }

  // Saves the list directly under a held lock rather than through register_file, so tests can
  // plant plain, deleted or half-missing entries that registration would never write.
  void register_entries(const std::vector<RegEntry>& entries) {
    Status saved = save_registry(paths_, entries, test::held_lock(paths_.root));
    ASSERT_TRUE(saved) << saved.error().render();
  }
  std::vector<RegEntry> registry() {
    auto entries = load_registry(paths_);
    EXPECT_TRUE(entries) << entries.error().render();
    return entries ? *entries : std::vector<RegEntry>{};
  }
  HashCache hashcache() {
    auto cache = load_hashcache(paths_);
    EXPECT_TRUE(cache) << cache.error().render();
    return cache ? *cache : HashCache{};
  }

  ScanReport scan() {
    auto report = scan_registered(paths_);
    EXPECT_TRUE(report) << report.error().render();
    return report ? *report : ScanReport{};
  }

  // Runs the query in the vault's checkout; rows come back as text, one per line with a trailing
  // newline.
  std::string sql(const std::string& query) {
    auto rows = fossil_sql(paths_.checkout, query);
    EXPECT_TRUE(rows) << rows.error().render();
    return rows ? *rows : "";
  }
  // Check-ins that removed `p` with the scan's deletion comment.
  int removal_checkins(const fs::path& p) {
    // Counts check-in events linked to a filename equal to the key with mlink.fid=0, meaning the
    // file was dropped in that check-in, and whose comment is exactly the scan's two-line deletion
    // message.
    const std::string key = key_of(p);
    return std::stoi(
        sql("SELECT count(*) FROM event JOIN mlink ON mlink.mid=event.objid JOIN filename ON "
            "filename.fnid=mlink.fnid WHERE event.type='ci' AND mlink.fid=0 AND filename.name='" +
            key + "' AND event.comment='[scan] " + key +
            "' || char(10) || '文件已从磁盘消失,2 次扫描确认删除(历史保留,restore 可复活)'"));
  }
  // Total check-ins in the repository, compared before and after a scan to prove it stored
  // nothing.
  int checkins() { return std::stoi(sql("SELECT count(*) FROM event WHERE type='ci'")); }

  // Registers and records `p`, then removes it from disk and confirms its
  // deletion with two scans.
  void record_then_confirm_deletion(const fs::path& p) {
    // The first scan records the new file; the removal then takes two scans, the first counting it
    // missing once and the second confirming it.
    register_entries({RegEntry::full(p.string())});
    EXPECT_EQ(texts(scan()), Lines{"✔ 已补录 " + p.string()});
    fs::remove(p);
    EXPECT_EQ(texts(scan()), Lines{missing_line(p, 1)});
    EXPECT_EQ(texts(scan()), Lines{confirmed_line(p)});
  }
};

TEST_F(ScanTest, NoRegisteredFilesReportsNothingAndWritesNothing) {
  // Runs twice: first with the fixture's registry file present, then with it removed, so both
  // forms of an empty list are covered.
  for (bool file_exists : {true, false}) {
    SCOPED_TRACE(file_exists);
    if (!file_exists) fs::remove(paths_.registry);
    if (file_exists) {
      // An old fixed mtime makes any rewrite visible, since a rewrite would move it.
      ASSERT_TRUE(platform::set_mtime(paths_.registry, 1'000'000'000, 0));
    }
    const ScanReport r = scan();
    EXPECT_TRUE(r.lines.empty());
    // All six counters stay at zero, and the registry is neither created nor rewritten.
    EXPECT_EQ(counters(r), (std::vector<uint64_t>{0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(fs::exists(paths_.registry), file_exists);
    if (file_exists) {
      EXPECT_EQ(read_text(paths_.registry), "[]\n");
      EXPECT_EQ(platform::file_info(paths_.registry)->mtime_s, 1'000'000'000);
    }
  }
}

TEST_F(ScanTest, ADamagedRegistryFailsBeforeAnyFileIsTouched) {
  const fs::path p = doc("a.md");
  // The second element is a number, not a path, so the list cannot be read at all.
  write_text(paths_.registry, "[\"" + p.string() + "\", 5]");
  auto report = scan_registered(paths_);
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error().message(), "registry.json 损坏");
  // The error comes before a.md is looked at, so nothing reaches the hash cache even though the
  // file exists.
  EXPECT_TRUE(hashcache().empty());
}

TEST_F(ScanTest, MissingFileIsConfirmedOnTheSecondScanThenLeftAlone) {
  const fs::path p = doc("a.md");
  register_entries({RegEntry::full(p.string())});
  const ScanReport first = scan();
  EXPECT_EQ(texts(first), Lines{"✔ 已补录 " + p.string()});
  EXPECT_EQ(counters(first), (std::vector<uint64_t>{1, 0, 0, 0, 0, 0}));
  ASSERT_EQ(hashcache().count(key_of(p)), 1u);
  // Recording also leaves a shadow copy under the file's key, which confirmation must remove.
  ASSERT_TRUE(fs::exists(shadow_path(paths_, key_of(p))));

  fs::remove(p);
  const ScanReport missing = scan();
  EXPECT_EQ(texts(missing), Lines{missing_line(p, 1)});
  EXPECT_EQ(counters(missing), (std::vector<uint64_t>{0, 0, 1, 0, 0, 0}));
  // After one missing scan the entry only counts up; nothing is removed from Fossil yet.
  EXPECT_EQ(registry()[0].missing, 1u);
  EXPECT_FALSE(registry()[0].deleted);
  EXPECT_EQ(removal_checkins(p), 0);

  const ScanReport confirmed = scan();
  EXPECT_EQ(texts(confirmed), Lines{confirmed_line(p)});
  EXPECT_EQ(counters(confirmed), (std::vector<uint64_t>{0, 0, 0, 1, 0, 0}));
  // Confirmation commits exactly one removal, drops the cache entry and shadow copy, marks the
  // entry deleted and resets its count to 0.
  EXPECT_EQ(removal_checkins(p), 1);
  EXPECT_EQ(hashcache().count(key_of(p)), 0u);
  EXPECT_FALSE(fs::exists(shadow_path(paths_, key_of(p))));
  EXPECT_TRUE(registry()[0].deleted);
  EXPECT_EQ(registry()[0].missing, 0u);

  // A deleted entry whose file is still absent is skipped outright: no line, no counter, no
  // check-in and an unchanged list.
  const int before = checkins();
  const std::string list_before = read_text(paths_.registry);
  const ScanReport silent = scan();
  EXPECT_TRUE(silent.lines.empty());
  EXPECT_EQ(counters(silent), (std::vector<uint64_t>{0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(checkins(), before);
  EXPECT_EQ(read_text(paths_.registry), list_before);
}

TEST_F(ScanTest, AConfirmedFileThatComesBackIsRecordedThenRevived) {
  const fs::path p = doc("a.md", "first\n");
  record_then_confirm_deletion(p);

  doc("a.md", "first\n");
  const ScanReport back = scan();
  // Returning with the same content still counts as recorded, because confirmation dropped its
  // cache entry, and the deleted mark is cleared in the same scan.
  EXPECT_EQ(texts(back), (Lines{"✔ 已补录 " + p.string(), "↩ 已复活(解除删除标记)" + p.string()}));
  EXPECT_EQ(counters(back), (std::vector<uint64_t>{1, 0, 0, 0, 1, 0}));
  EXPECT_FALSE(registry()[0].deleted);
  EXPECT_EQ(hashcache().count(key_of(p)), 1u);

  // Revived once: the next scan sees a plain unchanged file.
  EXPECT_EQ(texts(scan()), Lines{"○ 无变化 " + p.string()});
}

TEST_F(ScanTest, AFileBackBeforeConfirmationIsNotRevived) {
  const fs::path p = doc("a.md");
  register_entries({RegEntry::full(p.string())});
  (void)scan();
  fs::remove(p);
  EXPECT_EQ(texts(scan()), Lines{missing_line(p, 1)});

  // Returning before the second scan is not a revival: the content still matches the cache, so it
  // is merely unchanged and its missing count goes back to 0.
  doc("a.md");
  const ScanReport back = scan();
  EXPECT_EQ(texts(back), Lines{"○ 无变化 " + p.string()});
  EXPECT_EQ(counters(back), (std::vector<uint64_t>{0, 1, 0, 0, 0, 0}));
  EXPECT_EQ(registry()[0].missing, 0u);
  EXPECT_FALSE(registry()[0].deleted);
}

TEST_F(ScanTest, ANeverRecordedFileIsConfirmedWithoutAnyFossilCommand) {
  const fs::path log = sb_.root() / "fossil-calls";
  const fs::path wrapper = sb_.root() / "fossil-wrapper";
  // The wrapper logs each Fossil invocation to a file and then runs the real binary; the
  // environment variable points the scan at it.
  write_script(wrapper, "echo \"$*\" >> '" + log.string() + "'\nexec /usr/bin/fossil \"$@\"\n");
  sb_.env().set("TARNWICK_FOSSIL", wrapper.string());

  const fs::path p = docs_ / "never.md";
  register_entries({RegEntry::plain(p.string())});
  EXPECT_EQ(texts(scan()), Lines{missing_line(p, 1)});
  EXPECT_EQ(texts(scan()), Lines{confirmed_line(p)});
  EXPECT_TRUE(registry()[0].deleted);
  // A plain entry that was never recorded is confirmed as deleted without running Fossil once, so
  // the log is never created.
  EXPECT_FALSE(fs::exists(log));
}

TEST_F(ScanTest, EveryEntryEndsFullWhetherItsFileExistsOrNot) {
  const fs::path present = doc("here.md");
  const fs::path absent = docs_ / "gone.md";
  // Both entries start plain; after one scan each is full and has last_seen set, the absent one
  // with its first missing count.
  register_entries({RegEntry::plain(present.string()), RegEntry::plain(absent.string())});
  (void)scan();
  const std::vector<RegEntry> after = registry();
  ASSERT_EQ(after.size(), 2u);
  for (const RegEntry& e : after) {
    EXPECT_EQ(e.form, RegEntry::Form::full) << e.path;
    EXPECT_FALSE(e.deleted) << e.path;
    EXPECT_TRUE(e.last_seen.has_value()) << e.path;
  }
  EXPECT_EQ(after[0].missing, 0u);
  EXPECT_EQ(after[1].missing, 1u);
}

TEST_F(ScanTest, ConfirmingADocumentAFolderReplacedLeavesTheFolderDocumentsAlone) {
  const fs::path notes = doc("notes.md", "text\n");
  register_entries({RegEntry::full(notes.string())});
  scan();
  fs::remove(notes);
  // The document's path now names a folder holding another document, recorded by hand below it.
  fs::create_directories(notes);
  write_text(notes / "inner.md", "inner\n");
  auto inner = record_file(paths_, notes / "inner.md", "manual", std::nullopt);
  ASSERT_TRUE(inner) << inner.error().render();

  // This scan counts notes.md missing once; the next one confirms it.
  scan();
  const ScanReport second = scan();
  EXPECT_EQ(second.deleted, 1u);
  EXPECT_EQ(second.errors, 0u);
  // Fossil's checkout still holds the document below, not removed.
  EXPECT_EQ(sql("SELECT pathname || ' ' || deleted FROM vfile"),
            key_of(notes / "inner.md") + " 0\n")
      << "checkout";
}

TEST_F(ScanTest, AnythingButAFileAtARegisteredPathCountsAsMissing) {
  const fs::path target = doc("target.md");
  const fs::path folder = docs_ / "folder.md";
  fs::create_directories(folder);
  const fs::path link = docs_ / "link.md";
  fs::create_symlink(target, link);
  const fs::path dangling = docs_ / "dangling.md";
  fs::create_symlink(docs_ / "nowhere.md", dangling);

  // A folder, a symlink to a real file and a dangling symlink each count as missing; none is
  // recorded.
  register_entries({RegEntry::full(folder.string()), RegEntry::full(link.string()),
                    RegEntry::full(dangling.string())});
  const ScanReport r = scan();
  EXPECT_EQ(texts(r),
            (Lines{missing_line(folder, 1), missing_line(link, 1), missing_line(dangling, 1)}));
  EXPECT_EQ(r.pending, 3u);
  EXPECT_TRUE(hashcache().empty());
}

TEST_F(ScanTest, TheListIsRewrittenOnlyWhenMoreThanLastSeenChanged) {
  const fs::path p = doc("a.md");
  register_entries({RegEntry::full(p.string())});
  (void)scan();  // recorded once, so the cases below all see an unchanged file

  struct Case {
    const char* name;
    RegEntry entry;
    bool rewritten;
  };
  // last_seen 5 with no missing count is the only case expected to leave the file untouched.
  RegEntry seen = RegEntry::full(p.string());
  seen.last_seen = 5;
  RegEntry never_seen = RegEntry::full(p.string());
  RegEntry was_missing = seen;
  was_missing.missing = 1;
  // A first last_seen, a cleared missing count and a plain form turning full each force a rewrite.
  const std::vector<Case> cases = {
      {"full, seen before", seen, false},
      {"full, never seen", never_seen, true},
      {"full, missing once", was_missing, true},
      {"plain", RegEntry::plain(p.string()), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    register_entries({c.entry});
    // The mtime is reset for each case after saving, so a rewrite by the scan stands out.
    ASSERT_TRUE(platform::set_mtime(paths_.registry, 1'000'000'000, 0));
    const std::string before = read_text(paths_.registry);

    EXPECT_EQ(texts(scan()), Lines{"○ 无变化 " + p.string()});
    EXPECT_EQ(platform::file_info(paths_.registry)->mtime_s != 1'000'000'000, c.rewritten);
    if (c.rewritten) {
      EXPECT_NE(registry()[0].last_seen, std::optional<int64_t>(5));
    } else {
      EXPECT_EQ(read_text(paths_.registry), before);
    }
  }
}

TEST_F(ScanTest, EntriesInsideTheDataFolderAreDroppedWithoutVersions) {
  // Entries are built from the data folder's canonical path, the form registered paths are stored
  // in.
  const fs::path data = *platform::canonical(paths_.root);
  const fs::path keep = doc("a.md");
  register_entries({RegEntry::full((data / "registry.json").string()),
                    RegEntry::full(keep.string()),
                    RegEntry::plain((data / "checkout" / "gone.md").string())});
  ScanReport report = scan();
  // Entries inside the data folder vanish from the list with no report line or counter, whether
  // full or plain; only the outside document is recorded.
  EXPECT_EQ(texts(report), (Lines{"✔ 已补录 " + keep.string()}));
  EXPECT_EQ(counters(report), (std::vector<uint64_t>{1, 0, 0, 0, 0, 0}));
  ASSERT_EQ(registry().size(), 1u);
  EXPECT_EQ(registry()[0].path, keep.string());
  EXPECT_EQ(hashcache().size(), 1u);
}

TEST_F(ScanTest, AFifoAtARegisteredPathIsAnErrorAndTheScanGoesOn) {
  const fs::path fifo = docs_ / "p.md";
  // mkfifo returns 0 once the named pipe exists.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path after = doc("b.md");
  register_entries({RegEntry::full(fifo.string()), RegEntry::full(after.string())});
  ScanReport report = scan();
  EXPECT_EQ(texts(report), (Lines{"✘ " + fifo.string() + ": 不是普通文件:" + fifo.string(),
                                  "✔ 已补录 " + after.string()}));
  // The path stands apart from the words around it, for printers that escape names.
  EXPECT_EQ(report.lines[0], (ScanLine{"✘ ", fifo.string(), ": 不是普通文件:" + fifo.string()}));
  // One error for the FIFO and one recording for the next file: a failure does not stop the scan.
  EXPECT_EQ(counters(report), (std::vector<uint64_t>{1, 0, 0, 0, 0, 1}));
}

TEST_F(ScanTest, ARecordingFailureIsAReportLineAndLeavesTheEntryAlone) {
  const fs::path bad = doc("picture.png");
  const fs::path good = doc("a.md");
  RegEntry entry = RegEntry::full(bad.string());
  // A missing count of 1 shows the failed recording does not reset it: the entry must come back
  // byte for byte equal.
  entry.missing = 1;
  register_entries({entry, RegEntry::full(good.string())});

  const ScanReport r = scan();
  EXPECT_EQ(texts(r), (Lines{"✘ " + bad.string() +
                                 ": 仅支持纯文本文件(md/txt/log/csv/json 等):" + bad.string(),
                             "✔ 已补录 " + good.string()}));
  EXPECT_EQ(counters(r), (std::vector<uint64_t>{1, 0, 0, 0, 0, 1}));
  EXPECT_EQ(registry()[0], entry);
}

TEST_F(ScanTest, AFailedConfirmationKeepsCountingAndRetries) {
  // A relative path has no repository key, so its confirmation fails.
  const std::string rel = "no-such-folder/a.md";
  register_entries({RegEntry::full(rel)});
  (void)scan();
  // Each later scan retries confirmation and fails, yet the missing count keeps rising, 2 then 3,
  // and the entry is never marked deleted.
  for (uint32_t missing : {2u, 3u}) {
    const ScanReport r = scan();
    EXPECT_EQ(texts(r), Lines{"✖ 删除登记失败 " + rel + ": 需要绝对路径:" + rel});
    EXPECT_EQ(counters(r), (std::vector<uint64_t>{0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(registry()[0].missing, missing);
    EXPECT_FALSE(registry()[0].deleted);
  }
}

// A removal committed by a scan whose hashcache.json write then failed: the
// retry finds Fossil no longer managing the file and completes the removal.
TEST_F(ScanTest, ARetriedConfirmationAfterAFailedCacheWriteSucceeds) {
  const fs::path p = doc("a.md");
  register_entries({RegEntry::full(p.string())});
  (void)scan();
  fs::remove(p);
  (void)scan();
  // Snapshots taken after the first missing scan, before confirmation removed them.
  const std::string stale_cache = read_text(paths_.hashcache);
  const std::string shadow_text = read_text(shadow_path(paths_, key_of(p)));
  EXPECT_EQ(texts(scan()), Lines{confirmed_line(p)});
  ASSERT_EQ(removal_checkins(p), 1);

  // What the failed write would have left: the stale entry, the shadow copy
  // and the entry still waiting for confirmation.
  write_text(paths_.hashcache, stale_cache);
  write_text(shadow_path(paths_, key_of(p)), shadow_text);
  RegEntry waiting = RegEntry::full(p.string());
  waiting.missing = 2;
  register_entries({waiting});

  const ScanReport retry = scan();
  EXPECT_EQ(texts(retry), Lines{confirmed_line(p)});
  EXPECT_EQ(counters(retry), (std::vector<uint64_t>{0, 0, 0, 1, 0, 0}));
  EXPECT_EQ(hashcache().count(key_of(p)), 0u);
  EXPECT_FALSE(fs::exists(shadow_path(paths_, key_of(p))));
  // Fossil no longer manages the file, so the retry finishes the cleanup without a second removal
  // check-in.
  EXPECT_EQ(removal_checkins(p), 1);
  EXPECT_TRUE(registry()[0].deleted);
}

// A scan writes the hash cache once, after its last file, the entries of the
// files it recorded and of the deletion it confirmed together; before the
// list, so that a failed write leaves the deletion to be confirmed again.
TEST_F(ScanTest, TheCacheIsWrittenOnceAfterTheLastFileAndBeforeTheList) {
  // gone.md plus five documents are recorded; then gone.md is removed and counted missing once,
  // and every document gains a line, so the next scan records five versions and confirms one
  // deletion.
  const fs::path gone = doc("gone.md");
  std::vector<RegEntry> entries = {RegEntry::full(gone.string())};
  std::vector<fs::path> docs;
  for (int i = 0; i < 5; ++i) {
    docs.push_back(doc("d" + std::to_string(i) + ".md", std::to_string(i) + "\n"));
    entries.push_back(RegEntry::full(docs.back().string()));
  }
  register_entries(entries);
  (void)scan();
  fs::remove(gone);
  (void)scan();
  for (const fs::path& p : docs) write_text(p, read_text(p) + "more\n");

  struct Case {
    const char* name;
    bool write_fails;
  };
  for (const Case c : {Case{"write fails", true}, Case{"write succeeds", false}}) {
    SCOPED_TRACE(c.name);
    int writes = 0;
    BatchWrites counted;
    // The clock is held at a default MonoTime; the save hook counts its calls and in the failing
    // case returns an error instead of writing.
    counted.now = [] { return MonoTime{}; };
    counted.save = [&](const VaultPaths& p, const HashCache& cache, const VaultLock& lock) {
      ++writes;
      if (c.write_fails) return Status(Error("disk full").context("写 hashcache 失败"));
      return save_hashcache(p, cache, lock);
    };
    const int checkins_before = checkins();
    Recorder recorder(paths_, RecorderUse::batch, counted);
    // The second case runs on the state left by the failing one.
    auto report = scan_registered(paths_, recorder, {});
    // The cache is saved exactly once per scan, whether or not that save fails.
    EXPECT_EQ(writes, 1);
    if (c.write_fails) {
      // The five new versions and the removal are stored all the same.
      EXPECT_EQ(checkins(), checkins_before + 6);
      ASSERT_FALSE(report);
      EXPECT_EQ(report.error().render(), "写 hashcache 失败: disk full");
      // The list was not written after the failure, so gone.md still waits with count 1 and its
      // stale cache entry.
      EXPECT_EQ(hashcache().count(key_of(gone)), 1u);
      EXPECT_EQ(registry()[0].missing, 1u);
      continue;
    }
    // The entries not written are found stale: the content is found stored
    // already, and the removal recorded; no second version of anything.
    ASSERT_TRUE(report) << report.error().render();
    // With the cache stale, all five documents are found already stored and counted unchanged, and
    // the removal is completed with no new check-in.
    EXPECT_EQ(counters(*report), (std::vector<uint64_t>{0, 5, 0, 1, 0, 0}));
    EXPECT_EQ(checkins(), checkins_before);
    EXPECT_EQ(removal_checkins(gone), 1);
    const HashCache cache = hashcache();
    EXPECT_EQ(cache.count(key_of(gone)), 0u);
    for (const fs::path& p : docs) {
      // Each cache entry's head_hash is the SHA-256 of the file's current content.
      EXPECT_EQ(cache.at(key_of(p)).head_hash, sha256_hex(read_text(p))) << p;
    }
    EXPECT_TRUE(registry()[0].deleted);
  }
}

}  // namespace
}  // namespace tw
