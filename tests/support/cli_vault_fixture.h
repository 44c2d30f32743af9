// The set-up of the suites that drive the program as a user does: a
// sandbox, a vault made by `tarnwick init`, and a folder for documents.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/test_support.h"

namespace tw::test {

class CliVaultFixture : public testing::Test {
 protected:
  void SetUp() override;

  // `tarnwick ARGS` with the sandbox's environment plus `env`.
  RunResult run(const std::vector<std::string>& args,
                const std::vector<std::pair<std::string, std::string>>& env = {});
  // Writes `text` into docs/`name` and records it, with `extra` arguments;
  // fails the test otherwise.
  void record(const std::string& name, const std::string& text,
              const std::vector<std::string>& extra = {});

  Sandbox sb_;
  // docs/ in the sandbox, made and resolved.
  fs::path docs_;
};

}  // namespace tw::test
