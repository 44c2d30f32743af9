// The vault's own Fossil user: every write to the repository names it, so a
// vault made under one login records, names and hides under any other.
#include "core/fossil/vault_user.h"

#include <gtest/gtest.h>

#include "core/fossil/fossil_commands.h"
#include "core/support/sqlite_db.h"
#include "core/vault/vault_key.h"
#include "core/versions/version_tags.h"
#include "support/test_support.h"
#include "support/vault_fixture.h"

namespace tw {
namespace {

using test::write_text;

class VaultUserTest : public test::VaultFixture {
 protected:
  void SetUp() override {
    login_as("alice");
    ASSERT_NO_FATAL_FAILURE(VaultFixture::SetUp());
    doc_ = sb_.root() / "docs" / "n.md";
  }

  // The login Fossil would take from the environment.
  void login_as(const std::string& name) {
    sb_.env().set("USER", name);
    sb_.env().set("LOGNAME", name);
  }

  Result<bool> record(const std::string& text) { return write_and_record(doc_, text); }

  // Who wrote each check-in and tag change, and which logins Fossil knows.
  std::string writers() {
    auto rows = fossil_sql(paths_.checkout, "SELECT DISTINCT user FROM event ORDER BY 1");
    return rows ? *rows : rows.error().render();
  }
  std::string logins() {
    auto rows = fossil_sql(paths_.checkout, "SELECT login FROM user ORDER BY uid");
    return rows ? *rows : rows.error().render();
  }

  fs::path doc_;
};

TEST_F(VaultUserTest, TheUserThatInitMadeIsTheVaultsUser) {
  EXPECT_EQ(vault_fossil_user(paths_.checkout), "alice");
  // Only a vault's checkout folder has a vault beside it.
  EXPECT_EQ(vault_fossil_user(sb_.data()), std::nullopt);
  EXPECT_EQ(vault_fossil_user(sb_.root() / "checkout"), std::nullopt);
}

TEST_F(VaultUserTest, AnotherLoginRecordsNamesAndHidesAsTheVaultsUser) {
  const std::string before = logins();
  for (const std::string login : {"bob", "nobody-known", "alice"}) {
    SCOPED_TRACE(login);
    login_as(login);
    auto rec = record("by " + login + "\n");
    ASSERT_TRUE(rec && *rec) << (rec ? "nothing recorded" : rec.error().render());
  }
  login_as("bob");
  const std::string key = *vault_key(paths_, *abs_path(doc_));
  const auto check = [](const Result<uint32_t>& step) {
    EXPECT_TRUE(step) << step.error().render();
  };
  // Tag additions and cancellations, both.
  check(set_version_name(paths_, key, "v1", std::string("初稿")));
  check(set_version_name(paths_, key, "v1", std::nullopt));
  check(set_version_hidden(paths_, key, "v2", true));
  check(set_version_hidden(paths_, key, "v2", false));
  EXPECT_EQ(writers(), "alice\n");
  EXPECT_EQ(logins(), before) << "no login was added to the repository";
}

// Without a user with setup rights the vault has no user of its own: Fossil
// asks the environment, as it always did.
TEST_F(VaultUserTest, WithoutASetupUserTheLoginDecidesAsBefore) {
  {
    auto db = SqliteDb::open(paths_.repo, /*create=*/false);
    ASSERT_TRUE(db) << db.error().render();
    ASSERT_TRUE(db->exec("UPDATE user SET cap='v' WHERE login='alice'"));
  }
  EXPECT_EQ(vault_fossil_user(paths_.checkout), std::nullopt);

  auto rec = record("one\n");
  ASSERT_TRUE(rec && *rec) << (rec ? "nothing recorded" : rec.error().render());
  login_as("bob");
  rec = record("two\n");
  ASSERT_FALSE(rec);
  EXPECT_NE(rec.error().render().find("cannot determine user"), std::string::npos)
      << rec.error().render();
}

}  // namespace
}  // namespace tw
