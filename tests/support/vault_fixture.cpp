/*
 * Fixture methods that give each test a real vault. SetUp makes the vault and a resolved docs
 * folder, and the other methods write, record and read back documents through the same paths_.
 */
#include "support/vault_fixture.h"

#include "core/record/record.h"
#include "core/setup/vault_init.h"
#include "core/vault/vault_key.h"

namespace tw::test {

void VaultFixture::SetUp() {
  auto made = init_vault();
  // On failure, ASSERT_TRUE returns from SetUp and leaves paths_ and docs_ unset. sb_ is built
  // before SetUp runs, so its environment is already in place when init_vault is called.
  ASSERT_TRUE(made) << made.error().render();
  paths_ = vault_paths(sb_.data());
  fs::create_directories(sb_.root() / "docs");
  // canonical resolves any symlink in the temporary folder's path, so the paths built on docs_ are
  // in resolved form.
  docs_ = fs::canonical(sb_.root() / "docs");
}

std::string VaultFixture::key_of(const fs::path& doc) const {
  return *vault_key(paths_, doc);
}

Result<bool> VaultFixture::write_and_record(const fs::path& doc, const std::string& text,
                                            const std::optional<std::string>& note) {
  write_text(doc, text);
  return record_file(paths_, doc, "manual", note);
}

std::vector<HistoryRow> VaultFixture::history(const std::string& key) {
  auto rows = fossil_file_history(paths_.checkout, key);
  EXPECT_TRUE(rows) << rows.error().render();
  // An empty list stands in for failure, so the test carries on after the failed expectation.
  return rows ? *rows : std::vector<HistoryRow>{};
}

}  // namespace tw::test
