// The set-up of the suites that work in a real vault: a sandbox, a vault
// made in it by init with the real Fossil, and a folder for documents.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/fossil/fossil_queries.h"
#include "core/vault/vault_paths.h"
#include "support/test_support.h"

namespace tw::test {

// A suite's fixture derives from this; a SetUp of its own calls this one
// first (through ASSERT_NO_FATAL_FAILURE), after anything init must see.
class VaultFixture : public testing::Test {
 protected:
  void SetUp() override;

  // The key of `doc`, an absolute path, taken as written.
  std::string key_of(const fs::path& doc) const;
  // Writes `text` to `doc` and records it as a manual save: whether a new
  // version was stored.
  Result<bool> write_and_record(const fs::path& doc, const std::string& text,
                                const std::optional<std::string>& note = std::nullopt);
  // Every stored version of `key`, newest first, as Fossil lists them; none
  // (and a failed expectation) when they cannot be read.
  std::vector<HistoryRow> history(const std::string& key);

  Sandbox sb_;
  VaultPaths paths_;
  // docs/ in the sandbox, made and resolved: paths built on it are the
  // ones the recorder files documents under.
  fs::path docs_;
};

}  // namespace tw::test
