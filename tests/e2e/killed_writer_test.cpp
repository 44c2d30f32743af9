// kill -9 of a `record` while its Fossil child works on a large file: the
// child ends with it, so nothing goes on writing under a lock that is no
// longer held, and the next `record` stores the file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <functional>
#include <optional>
#include <random>
#include <thread>

#include "core/fossil/fossil_commands.h"
#include "core/vault/vault_paths.h"
#include "platform/process.h"
#include "support/eventually.h"
#include "support/fossil_child.h"
#include "support/subreaper.h"
#include "support/test_support.h"

namespace tw::test {
namespace {

using namespace std::chrono_literals;

// About 12 MiB of text that shares nothing with the last version, so that
// Fossil works on it for a while.
std::string large_text(std::mt19937_64& random) {
  static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string text;
  text.reserve(12u << 20);
  while (text.size() < (12u << 20)) {
    for (int i = 0; i < 99; ++i) text += digits[random() % 36];
    text += '\n';
  }
  return text;
}

TEST(KilledWriter, FossilChildEndsWithItAndTheNextRecordStoresTheFile) {
  Sandbox sb;
  ASSERT_EQ(run_program(tarnwick_bin(), {"init"}).exit_code, 0);
  const VaultPaths paths = vault_paths(sb.data());
  const fs::path docs = fs::canonical(sb.root()) / "docs";
  std::mt19937_64 random(21);
  Subreaper subreaper;

  // Moments of the kill, each a state of the writer's Fossil child. Every
  // try records a new document: its first version costs Fossil no delta.
  const fs::path journal = sb.data() / "vault.fossil-journal";
  struct Moment {
    const char* name;
    std::function<bool(const FossilChild&)> reached;
  };
  const std::vector<Moment> moments = {
      {"adding", [](const FossilChild& c) { return c.subcommand == "add"; }},
      {"committing", [](const FossilChild& c) { return c.subcommand == "commit"; }},
      {"writing the repository",
       [&](const FossilChild& c) { return c.subcommand == "commit" && fs::exists(journal); }},
  };
  int tries = 0;
  for (const Moment& moment : moments) {
    SCOPED_TRACE(moment.name);
    // A writer that finished before the moment came is tried again.
    std::optional<FossilChild> caught;
    std::optional<int> child_end;
    fs::path doc;
    for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
      doc = docs / ("big-" + std::to_string(++tries) + ".md");
      write_text(doc, large_text(random));
      platform::ChildSpec spec;
      spec.program = tarnwick_bin().string();
      spec.args = {"record", doc.string()};
      auto writer = platform::spawn_detached(spec, platform::DetachedStreams::null);
      ASSERT_TRUE(writer.ok()) << writer.error().render();
      while (!caught) {
        int status = 0;
        if (::waitpid(*writer, &status, WNOHANG) == *writer) break;
        if (auto child = fossil_child_of(*writer); child && moment.reached(*child)) {
          ASSERT_EQ(::kill(*writer, SIGKILL), 0);
          const auto end = reap(*writer);
          ASSERT_TRUE(end && WIFSIGNALED(*end) && WTERMSIG(*end) == SIGKILL);
          // The orphaned child came to us. On a busy machine it may have
          // finished its work between being seen and its writer's end: that
          // try missed the moment too.
          child_end = reap(child->pid);
          ASSERT_TRUE(child_end) << "Fossil " << child->subcommand << " outlived its writer";
          if (WIFEXITED(*child_end) && WEXITSTATUS(*child_end) == 0) break;
          caught = child;
        }
        std::this_thread::sleep_for(1ms);
      }
    }
    ASSERT_TRUE(caught) << "the writer never reached the moment";

    // It was killed, it did not finish.
    EXPECT_TRUE(WIFSIGNALED(*child_end) && WTERMSIG(*child_end) == SIGKILL)
        << "Fossil " << caught->subcommand << " ended with status " << *child_end;

    RunResult next = run_program(tarnwick_bin(), {"record", doc.string()});
    EXPECT_EQ(next.exit_code, 0) << next.out << next.err;
    const std::string key = doc.string().substr(1);
    auto stored = fossil_cat(paths.checkout, key_to_native_path(key), "tip");
    ASSERT_TRUE(stored) << stored.error().render();
    EXPECT_TRUE(*stored == read_text(doc)) << "the newest version is not the file";
  }

  RunResult integrity = run_program("/usr/bin/fossil", {"test-integrity"}, {}, {}, paths.checkout);
  EXPECT_EQ(integrity.exit_code, 0) << integrity.out << integrity.err;
  EXPECT_NE(integrity.out.find("integrity-check: ok"), std::string::npos) << integrity.out;
}

}  // namespace
}  // namespace tw::test
