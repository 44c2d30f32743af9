// The checkout names its repository relative to itself, whatever an older
// program left there, so that Fossil started in the checkout of a data folder
// moved away commits beside it and never into the folder put in its place.
#include "core/vault/checkout_anchor.h"

#include <gtest/gtest.h>

#include <string>

#include "core/fossil/fossil_queries.h"
#include "core/record/record.h"
#include "core/support/sqlite_db.h"
#include "core/vault/vault_lock.h"
#include "support/test_support.h"
#include "support/vault_fixture.h"

namespace tw {
namespace {

std::string named_repository(const fs::path& checkout) {
  auto db = SqliteDb::open(checkout / ".fslckout", /*create=*/false);
  EXPECT_TRUE(db) << db.error().render();
  if (!db) return {};
  auto stmt = db->prepare("SELECT value FROM vvar WHERE name='repository'");
  EXPECT_TRUE(stmt);
  if (!stmt) return {};
  auto row = stmt->step();
  EXPECT_TRUE(row && *row);
  auto value = stmt->column_text(0);
  return value ? *value : std::string();
}

void name_repository(const fs::path& checkout, const std::string& name) {
  auto db = SqliteDb::open(checkout / ".fslckout", /*create=*/false);
  ASSERT_TRUE(db) << db.error().render();
  auto stmt = db->prepare("UPDATE vvar SET value=?1 WHERE name='repository'");
  ASSERT_TRUE(stmt);
  ASSERT_TRUE(stmt->bind_text(1, name));
  ASSERT_TRUE(stmt->step());
}

class CheckoutAnchorTest : public test::VaultFixture {};

TEST_F(CheckoutAnchorTest, AVaultMadeByInitNamesItsRepositoryRelatively) {
  EXPECT_EQ(named_repository(paths_.checkout), kRelativeRepository);
  ASSERT_TRUE(anchor_repository_relative(paths_));
  EXPECT_EQ(named_repository(paths_.checkout), kRelativeRepository);
}

// An absolute name (an older program's) is made relative the first time a
// process holding the folder takes the vault lock: Fossil started in the
// checkout of the folder held, moved away, then reads the repository beside
// it, not the copy put at the data folder's name.
TEST_F(CheckoutAnchorTest, AnAbsoluteNameIsMadeRelativeWhenTheVaultIsHeld) {
  const fs::path doc = docs_ / "a.md";
  ASSERT_TRUE(write_and_record(doc, "one\n"));
  name_repository(paths_.checkout, (sb_.data() / "vault.fossil").string());
  auto held = hold_vault(paths_);
  ASSERT_TRUE(held) << held.error().render();
  ASSERT_TRUE(lock_vault(*held));
  EXPECT_EQ(named_repository(paths_.checkout), kRelativeRepository);

  const fs::path aside = sb_.root() / "data.old";
  fs::rename(sb_.data(), aside);
  fs::copy(aside, sb_.data(), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  // The copy at the name goes its own way.
  test::write_text(doc, "two\n");
  ASSERT_TRUE(record_file(vault_paths(sb_.data()), doc, "manual", std::nullopt));
  EXPECT_EQ(history(key_of(doc)).size(), 2u);
  auto own = fossil_file_history(held->checkout, key_of(doc));
  ASSERT_TRUE(own) << own.error().render();
  EXPECT_EQ(own->size(), 1u);
}

}  // namespace
}  // namespace tw
