/*
 * Sets up a vault for the command-line suites: SetUp runs init through run, which starts the built
 * program with the sandbox's environment, and only then resolves and makes docs/. record writes a
 * document there and records it by its full path.
 */
#include "support/cli_vault_fixture.h"

namespace tw::test {

void CliVaultFixture::SetUp() {
  ASSERT_EQ(run({"init"}).exit_code, 0);
  docs_ = fs::canonical(sb_.root()) / "docs";
  fs::create_directories(docs_);
}

RunResult CliVaultFixture::run(const std::vector<std::string>& args,
                               const std::vector<std::pair<std::string, std::string>>& env) {
  return run_program(tarnwick_bin(), args, env);
}

void CliVaultFixture::record(const std::string& name, const std::string& text,
                             const std::vector<std::string>& extra) {
  write_text(docs_ / name, text);
  std::vector<std::string> args = {"record", (docs_ / name).string()};
  args.insert(args.end(), extra.begin(), extra.end());
  RunResult r = run(args);
  // r.err goes into the failure message, so the program's own complaint shows up in the test
  // output.
  ASSERT_EQ(r.exit_code, 0) << r.err;
}

}  // namespace tw::test
