// The migration check over real folders and the real Fossil: the outcome
// table over (.tarnwick, .ombrel, marker, anchor, repository), with the
// rename and the ending of the former product's programs replaced by a fake
// where a test needs a rename to fail.
#include "core/setup/migration.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <deque>

#include "core/fossil/fossil_commands.h"
#include "core/fossil/fossil_runner.h"
#include "core/setup/vault_init.h"
#include "core/vault/checkout_anchor.h"
#include "core/vault/vault_paths.h"
#include "platform/folders.h"
#include "support/test_support.h"

namespace tw {
namespace {

namespace fs = std::filesystem;
using test::read_text;
using test::Sandbox;
using test::write_text;

// A scripted rename that answers "moved meanwhile by another process".
constexpr int kMovedByOther = -1;

// Stands in for the system calls the migration makes. Each rename takes the next scripted errno,
// and every rename and program ending is logged in order, so tests can check the retry sequence.
class FakeSystem : public MigrationSystem {
 public:
  // The errno of each next rename; 0 or an empty script renames for real.
  std::deque<int> script;
  // "rename" and "end" in the order they were asked for.
  std::vector<std::string> calls;

  // Returns 0 or an errno. A scripted nonzero errno is returned without touching the folders.
  int rename_folder(const fs::path& from, const fs::path& to) override {
    calls.push_back("rename");
    int err = 0;
    if (!script.empty()) {
      err = script.front();
      script.pop_front();
    }
    // Simulates a race: the folder really moves, then ENOENT is reported as if another process got
    // there first, and the migration must still count it as moved.
    if (err == kMovedByOther) {
      EXPECT_EQ(platform::rename_folder(from, to), 0);
      return ENOENT;
    }
    if (err != 0) return err;
    return platform::rename_folder(from, to);
  }
  // Only logs, so no process is ended during tests.
  void end_former_programs() override { calls.push_back("end"); }
};

// Each test gets a fresh sandbox whose home holds .tarnwick (current) and .ombrel (former).
class Migration : public ::testing::Test {
 protected:
  fs::path current() const { return sb_.home() / ".tarnwick"; }
  fs::path former() const { return sb_.home() / ".ombrel"; }

  // A vault made by init in `folder`, with one committed document.
  void make_vault(const fs::path& folder) {
    // init_vault takes its folder from TARNWICK_HOME, so the vault lands in `folder`; check()
    // clears the variable again.
    sb_.env().set("TARNWICK_HOME", folder.string());
    auto made = init_vault();
    ASSERT_TRUE(made) << made.error().render();
    write_text(folder / "checkout" / "a.md", "first\n");
    ASSERT_TRUE(fossil_add(folder / "checkout", "./a.md"));
    auto committed = fossil_commit(folder / "checkout", "./a.md", "[manual] a.md", std::nullopt);
    ASSERT_TRUE(committed) << committed.error().render();
  }

  // A vault as the former product left it: the anchor names the repository
  // by its absolute path and there is no marker.
  void make_former_vault() {
    make_vault(former());
    // Turns a fresh vault into the former layout: the anchor files are dropped, the checkout is
    // reopened against the repository's absolute path, and the marker is removed.
    remove_anchor_files(former());
    ASSERT_TRUE(fossil_open_checkout(former() / "checkout", (former() / "vault.fossil").string()));
    fs::remove(former() / ".migrated");
    ASSERT_EQ(anchor_repository(former()), "'" + (former() / "vault.fossil").string() + "'");
  }

  // The repository the checkout of `root` names, as Fossil prints it.
  static std::string anchor_repository(const fs::path& root) {
    // Fossil returns the value quoted, e.g. '../vault.fossil'. Trailing line ends are stripped so
    // comparisons need none.
    auto out = fossil_run(root / "checkout",
                          {"sql", "--readonly", "SELECT value FROM vvar WHERE name='repository'"});
    if (!out) return "error: " + out.error().render();
    std::string text = *out;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
  }

  // Kept raw, newline included, to prove that a move or repair loses no history.
  static std::string checkin_count(const fs::path& root) {
    auto out = fossil_run(root / "checkout",
                          {"sql", "--readonly", "SELECT count(*) FROM event WHERE type='ci'"});
    return out ? *out : "error: " + out.error().render();
  }

  // The check as a fresh process runs it: TARNWICK_HOME unset, HOME the
  // sandbox's home.
  MigrateOutcome check() {
    // A set TARNWICK_HOME makes the check do nothing, as TarnwickHomeSetTouchesNothing shows, so
    // it is cleared first.
    sb_.env().unset("TARNWICK_HOME");
    return migrate_data_dir(system_);
  }

  Sandbox sb_;
  FakeSystem system_;
};

TEST_F(Migration, NeitherFolderIsNotNeeded) {
  EXPECT_EQ(check(), MigrateOutcome::not_needed());
  EXPECT_FALSE(fs::exists(current()));
  EXPECT_FALSE(fs::exists(former()));
  EXPECT_TRUE(system_.calls.empty());
}

TEST_F(Migration, OnlyFormerIsMovedWithRelativeAnchorAndMarker) {
  make_former_vault();
  const std::string before = checkin_count(former());
  // One rename, then the marker is written and the anchor is rewritten to the relative path;
  // afterwards data_dir() resolves to .tarnwick.
  EXPECT_EQ(check(), MigrateOutcome::migrated());
  EXPECT_FALSE(fs::exists(former()));
  EXPECT_EQ(read_text(current() / ".migrated"), "023\n");
  EXPECT_EQ(anchor_repository(current()), "'../vault.fossil'");
  EXPECT_EQ(checkin_count(current()), before);
  EXPECT_EQ(system_.calls, std::vector<std::string>{"rename"});
  EXPECT_EQ(data_dir(), current());
  // Idempotent.
  EXPECT_EQ(check(), MigrateOutcome::not_needed());
}

TEST_F(Migration, TarnwickHomeSetTouchesNothing) {
  make_former_vault();
  // An empty value counts as set just as a path does.
  for (const std::string& value : {std::string(), (sb_.root() / "elsewhere").string()}) {
    sb_.env().set("TARNWICK_HOME", value);
    EXPECT_EQ(migrate_data_dir(system_), MigrateOutcome::not_needed());
  }
  EXPECT_TRUE(fs::exists(former() / "vault.fossil"));
  EXPECT_FALSE(fs::exists(current()));
  EXPECT_TRUE(has_anchor_file(former()));
  EXPECT_TRUE(system_.calls.empty());
}

TEST_F(Migration, MoveFailedTwiceNamesBothErrorsAndTheOldCheckoutWorksAgain) {
  make_former_vault();
  // EBUSY on the first rename ends the programs and retries. EACCES on the retry fails, and the
  // message names the second error, with the first in parentheses.
  system_.script = {EBUSY, EACCES};
  const MigrateOutcome outcome = check();
  EXPECT_EQ(outcome, MigrateOutcome::failed(
                         "目录被占,搬家失败:Permission denied(首次:Device or resource busy)"));
  EXPECT_EQ(system_.calls, (std::vector<std::string>{"rename", "end", "rename"}));
  EXPECT_FALSE(fs::exists(current()));
  EXPECT_FALSE(fs::exists(former() / ".migrated"));
  // After the failure the data folder stays .ombrel, and its checkout is reopened with the
  // relative anchor, so commits there still work and are carried over by the next move.
  EXPECT_EQ(data_dir(), former());
  // The former checkout was opened again in the relative form and records.
  EXPECT_EQ(anchor_repository(former()), "'../vault.fossil'");
  write_text(former() / "checkout" / "a.md", "second\n");
  auto committed = fossil_commit(former() / "checkout", "./a.md", "[manual] a.md", std::nullopt);
  EXPECT_TRUE(committed) << committed.error().render();
  const std::string checkins = checkin_count(former());

  // The next start tries again.
  EXPECT_EQ(check(), MigrateOutcome::migrated());
  EXPECT_EQ(checkin_count(current()), checkins);
}

TEST_F(Migration, ProgramsAreEndedOnlyAfterABusyRename) {
  make_former_vault();
  // Ending programs is tied to EBUSY; after one busy error the real rename succeeds.
  system_.script = {EBUSY};
  EXPECT_EQ(check(), MigrateOutcome::migrated());
  EXPECT_EQ(system_.calls, (std::vector<std::string>{"rename", "end", "rename"}));
}

TEST_F(Migration, OtherRenameFailuresRetryWithoutEndingPrograms) {
  make_former_vault();
  // Another errno still earns one retry, without ending programs.
  system_.script = {EACCES};
  EXPECT_EQ(check(), MigrateOutcome::migrated());
  EXPECT_EQ(system_.calls, (std::vector<std::string>{"rename", "rename"}));
}

TEST_F(Migration, NoKillVariableSkipsTheEnding) {
  make_former_vault();
  // The variable's presence alone, even with an empty value, suppresses the ending; the retry
  // still happens.
  sb_.env().set("TARNWICK_MIGRATE_NO_KILL", "");
  system_.script = {EBUSY, EBUSY};
  const MigrateOutcome outcome = check();
  EXPECT_EQ(outcome.kind, MigrateOutcome::Kind::failed);
  EXPECT_EQ(system_.calls, (std::vector<std::string>{"rename", "rename"}));
}

TEST_F(Migration, FolderMovedMeanwhileByAnotherProcessCountsAsMoved) {
  make_former_vault();
  // The folder reaches .tarnwick through the other process, and the marker is still written.
  system_.script = {kMovedByOther};
  EXPECT_EQ(check(), MigrateOutcome::migrated());
  EXPECT_EQ(system_.calls, std::vector<std::string>{"rename"});
  EXPECT_EQ(read_text(current() / ".migrated"), "023\n");
}

TEST_F(Migration, RepairFailureAfterTheMoveIsReportedAndRetriedLater) {
  make_former_vault();
  // With the checkout moved away, the anchor repair fails after the rename. The folder stays at
  // .tarnwick without a marker, so the next start retries the repair alone.
  fs::rename(former() / "checkout", sb_.root() / "kept-checkout");
  const MigrateOutcome outcome = check();
  ASSERT_EQ(outcome.kind, MigrateOutcome::Kind::failed);
  EXPECT_EQ(outcome.message.rfind("搬家完成但锚点修复失败:无法启动 fossil", 0), 0u)
      << outcome.message;
  EXPECT_TRUE(fs::exists(current() / "vault.fossil"));
  EXPECT_FALSE(fs::exists(current() / ".migrated"));

  fs::rename(sb_.root() / "kept-checkout", current() / "checkout");
  EXPECT_EQ(check(), MigrateOutcome::anchor_repaired());
  EXPECT_EQ(anchor_repository(current()), "'../vault.fossil'");
}

TEST_F(Migration, CurrentWithMarkerAndAnchorIsLeftAlone) {
  make_vault(current());
  // An unchanged anchor write time shows that a vault with both marker and anchor is not reopened.
  const auto anchor_time = fs::last_write_time(current() / "checkout" / ".fslckout");
  EXPECT_EQ(check(), MigrateOutcome::not_needed());
  EXPECT_EQ(fs::last_write_time(current() / "checkout" / ".fslckout"), anchor_time);
}

TEST_F(Migration, CurrentWithoutMarkerOrAnchorIsRepaired) {
  make_vault(current());
  const std::string checkins = checkin_count(current());
  // A missing marker and missing anchor files each trigger a repair. The repair writes the marker
  // and keeps the check-in count.
  fs::remove(current() / ".migrated");
  EXPECT_EQ(check(), MigrateOutcome::anchor_repaired());
  EXPECT_EQ(read_text(current() / ".migrated"), "023\n");
  EXPECT_EQ(check(), MigrateOutcome::not_needed());

  remove_anchor_files(current());
  EXPECT_EQ(check(), MigrateOutcome::anchor_repaired());
  EXPECT_EQ(anchor_repository(current()), "'../vault.fossil'");
  EXPECT_EQ(checkin_count(current()), checkins);
}

TEST_F(Migration, CurrentWithoutRepositoryIsNotNeeded) {
  // Without vault.fossil there is nothing to repair, so no marker is written.
  fs::create_directories(current() / "checkout");
  EXPECT_EQ(check(), MigrateOutcome::not_needed());
  EXPECT_FALSE(fs::exists(current() / ".migrated"));
}

TEST_F(Migration, RepairFailureOfCurrentIsReported) {
  make_vault(current());
  fs::remove(current() / ".migrated");
  fs::remove_all(current() / "checkout");
  const MigrateOutcome outcome = check();
  ASSERT_EQ(outcome.kind, MigrateOutcome::Kind::failed);
  EXPECT_EQ(outcome.message.rfind("锚点修复失败:无法启动 fossil", 0), 0u) << outcome.message;
}

TEST_F(Migration, FormerWithoutRepositoryBesideCurrentIsRemoved) {
  // In every row with .tarnwick present: not needed, repaired, no repository.
  for (int row = 0; row < 3; ++row) {
    // Row 0 is a complete vault, row 1 a vault without its marker, and row 2 an empty .tarnwick.
    // In each row a .ombrel without a repository is deleted.
    fs::remove_all(current());
    if (row < 2) make_vault(current());
    if (row == 1) fs::remove(current() / ".migrated");
    if (row == 2) fs::create_directories(current());
    write_text(former() / "checkout" / "old.md", "x");
    // The link points at the sandbox root; the xdg-config check below shows the deletion did not
    // follow it.
    fs::create_symlink(sb_.root(), former() / "link-out");
    const MigrateOutcome outcome = check();
    EXPECT_EQ(outcome, row == 1 ? MigrateOutcome::anchor_repaired() : MigrateOutcome::not_needed());
    EXPECT_FALSE(fs::exists(former())) << row;
    // The link inside was removed, not followed.
    EXPECT_TRUE(fs::exists(sb_.root() / "xdg-config")) << row;
  }
}

TEST_F(Migration, FormerWithRepositoryBesideCurrentIsKept) {
  make_vault(current());
  make_vault(former());
  // With a repository in both folders, .ombrel is kept and no rename is tried.
  EXPECT_EQ(check(), MigrateOutcome::not_needed());
  EXPECT_TRUE(fs::exists(former() / "vault.fossil"));
  EXPECT_EQ(data_dir(), current());
  EXPECT_TRUE(system_.calls.empty());
}

TEST_F(Migration, FormerThatIsALinkOrAFileIsNeverDeleted) {
  make_vault(current());
  const fs::path target = sb_.root() / "target";
  write_text(target / "keep.md", "keep");
  // A .ombrel that is a folder link survives with its target, and later a plain file keeps its
  // text.
  fs::create_directory_symlink(target, former());
  EXPECT_EQ(check(), MigrateOutcome::not_needed());
  EXPECT_TRUE(fs::is_symlink(former()));
  EXPECT_TRUE(fs::exists(target / "keep.md"));

  fs::remove(former());
  write_text(former(), "a file");
  EXPECT_EQ(check(), MigrateOutcome::not_needed());
  EXPECT_EQ(read_text(former()), "a file");
}

TEST_F(Migration, OnlyFormerFileIsNotMoved) {
  write_text(former(), "a file");
  EXPECT_EQ(check(), MigrateOutcome::not_needed());
  EXPECT_EQ(read_text(former()), "a file");
  EXPECT_FALSE(fs::exists(current()));
  EXPECT_TRUE(system_.calls.empty());
}

TEST_F(Migration, RepairAnchorReportsWhatItDid) {
  make_vault(current());
  // repair_anchor returns whether it repaired: false with marker and anchor present, true once the
  // marker is gone, and false where no vault exists.
  EXPECT_FALSE(*repair_anchor(current()));
  fs::remove(current() / ".migrated");
  EXPECT_TRUE(*repair_anchor(current()));
  EXPECT_FALSE(*repair_anchor(sb_.root() / "no-vault"));

  // The marker cannot be written where a folder takes its name.
  remove_anchor_files(current());
  fs::remove(current() / ".migrated");
  // A folder occupying the marker's name makes writing the marker fail.
  fs::create_directories(current() / ".migrated" / "x");
  auto failed = repair_anchor(current());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "写迁移标记失败");
}

TEST_F(Migration, RepairTurnsTheWholeCheckoutChecksumOff) {
  make_vault(current());
  const auto setting = [&] {
    auto value =
        fossil_run(current() / "checkout",
                   {"sql", "--readonly", "SELECT value FROM config WHERE name='repo-cksum'"});
    return value ? *value : "error: " + value.error().render();
  };
  // Turns repo-cksum on so that the repair resetting it to 0 is visible.
  ASSERT_TRUE(fossil_run(current() / "checkout", {"settings", "repo-cksum", "1"}));
  ASSERT_EQ(setting(), "'1'\n");
  fs::remove(current() / ".migrated");
  EXPECT_EQ(check(), MigrateOutcome::anchor_repaired());
  EXPECT_EQ(setting(), "'0'\n");
}

TEST_F(Migration, FinishMigrationWithoutRepositoryIsMigrated) {
  fs::create_directories(current());
  // Even with no repository, finishing reports migrated.
  EXPECT_EQ(finish_migration(current()), MigrateOutcome::migrated());
}

}  // namespace
}  // namespace tw
