// A vault made under one login works under any other (a data folder copied
// to a new account, a session whose USER differs): every write names the
// vault's own Fossil user.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/fossil/fossil_commands.h"
#include "core/vault/vault_paths.h"
#include "platform/files.h"
#include "support/eventually.h"
#include "support/test_support.h"

namespace tw::test {
namespace {

using namespace std::chrono_literals;
using Env = std::vector<std::pair<std::string, std::string>>;

TEST(OtherLogin, CommandLineAndDaemonWriteUnderAnotherLogin) {
  Sandbox sb;
  const Env alice = {{"USER", "alice"}, {"LOGNAME", "alice"}};
  const Env bob = {{"USER", "bob"}, {"LOGNAME", "bob"}};
  ASSERT_EQ(run_program(tarnwick_bin(), {"init"}, alice).exit_code, 0);
  fs::create_directories(sb.root() / "docs");
  const fs::path docs = *platform::canonical(sb.root() / "docs");
  const fs::path a = docs / "a.md";
  const fs::path gone = docs / "gone.md";
  write_text(a, "one\n");
  write_text(gone, "soon gone\n");

  const auto as_bob = [&](const std::vector<std::string>& args) {
    RunResult r = run_program(tarnwick_bin(), args, bob);
    EXPECT_EQ(r.exit_code, 0) << args.front() << ": " << r.out << r.err;
    return r;
  };
  EXPECT_EQ(as_bob({"record", a.string()}).out, "✔ 已入库 " + a.string() + "\n");
  write_text(a, "two\n");
  as_bob({"record", a.string()});
  as_bob({"name", a.string(), "--at", "v1", "--set", "初稿"});
  as_bob({"name", a.string(), "--at", "v1", "--clear"});
  as_bob({"hide", a.string(), "--at", "v2"});
  as_bob({"unhide", a.string(), "--at", "v2"});
  // A confirmed deletion is a commit too.
  as_bob({"register", gone.string()});
  fs::remove(gone);
  as_bob({"scan"});
  EXPECT_NE(as_bob({"scan"}).out.find("✖ 已确认删除 " + gone.string()), std::string::npos);

  // The daemon's catch-up scan records a change made while it was away.
  as_bob({"register", a.string()});
  write_text(a, "three\n");
  as_bob({"start"});
  const fs::path log = sb.data() / "daemon.log";
  const bool scanned = eventually(
      [&] { return fs::exists(log) && read_text(log).find("补录扫描") != std::string::npos; });
  as_bob({"stop"});
  ASSERT_TRUE(scanned);
  EXPECT_NE(read_text(log).find("补录扫描:补录 1 "), std::string::npos) << read_text(log);

  const VaultPaths paths = vault_paths(sb.data());
  auto stored = fossil_cat(paths.checkout, key_to_native_path(a.string().substr(1)), "tip");
  ASSERT_TRUE(stored) << stored.error().render();
  EXPECT_EQ(*stored, "three\n");
  auto writers = fossil_sql(paths.checkout, "SELECT DISTINCT user FROM event");
  ASSERT_TRUE(writers) << writers.error().render();
  EXPECT_EQ(*writers, "alice\n");
}

}  // namespace
}  // namespace tw::test
