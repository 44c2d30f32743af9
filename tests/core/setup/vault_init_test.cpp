// Creating a vault over a data folder that already holds a settings file.
#include "core/setup/vault_init.h"

#include <gtest/gtest.h>

#include "core/lists/config_template.h"
#include "core/vault/vault_paths.h"
#include "support/test_support.h"

namespace tw {
namespace {

TEST(VaultInit, ASettingsFileFoundIsReplacedOrKeptAsAsked) {
  const std::string chosen = "[record]\nmin_interval_sec = 300\n";
  for (const auto existing : {ExistingSettings::replace, ExistingSettings::keep}) {
    test::Sandbox sb;
    const VaultPaths paths = vault_paths(sb.data());
    test::write_text(paths.config, chosen);
    auto made = init_vault(existing);
    ASSERT_TRUE(made) << made.error().render();
    EXPECT_EQ(test::read_text(paths.config),
              existing == ExistingSettings::keep ? chosen : std::string(CONFIG_TEMPLATE));
  }
  // Kept only when there is one: otherwise the template.
  test::Sandbox sb;
  ASSERT_TRUE(init_vault(ExistingSettings::keep));
  EXPECT_EQ(test::read_text(vault_paths(sb.data()).config), std::string(CONFIG_TEMPLATE));
}

}  // namespace
}  // namespace tw
