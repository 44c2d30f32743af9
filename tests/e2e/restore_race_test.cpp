// `restore` while another program keeps saving the document: whatever the
// other program wrote ends up on disk or in a version, never lost between
// the safety version and the write-back.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "platform/files.h"
#include "support/test_support.h"

namespace tw::test {
namespace {

using namespace std::chrono_literals;

TEST(RestoreRace, EveryEditMadeWhileARestoreRunsIsOnDiskOrInAVersion) {
  Sandbox sb;
  const fs::path docs = sb.root() / "docs";
  fs::create_directories(docs);
  const fs::path doc = fs::canonical(docs) / "r.md";
  auto run = [&](const std::vector<std::string>& args) {
    return run_program(tarnwick_bin(), args, {}, {}, docs);
  };
  ASSERT_EQ(run({"init"}).exit_code, 0);
  write_text(doc, "v1\n");
  ASSERT_EQ(run({"record", "r.md"}).exit_code, 0);
  // A version large enough that its restore takes a moment.
  std::string large;
  while (large.size() < 24 * 1024) large += "a line of the second version\n";
  write_text(doc, large);
  ASSERT_EQ(run({"record", "r.md"}).exit_code, 0);

  std::mt19937 random(32);
  constexpr int kRounds = 12;
  for (int round = 0; round < kRounds; ++round) {
    const std::string edit = "edit during restore " + std::to_string(round) + "\n";
    const auto delay = std::chrono::milliseconds(random() % 300);
    std::thread editor([&] {
      std::this_thread::sleep_for(delay);
      // As an editor saves: a new file renamed over the document.
      ASSERT_TRUE(platform::write_file_atomic(doc, edit));
    });
    RunResult restored = run({"restore", "r.md", "--at", round % 2 == 0 ? "v1" : "v2"});
    editor.join();
    EXPECT_EQ(restored.exit_code, 0) << restored.err;

    const std::string on_disk = read_text(doc);
    if (on_disk == edit) continue;
    // Otherwise some version holds the edit.
    RunResult log = run({"log", "r.md", "--all"});
    ASSERT_EQ(log.exit_code, 0) << log.err;
    bool stored = false;
    const size_t versions = std::count(log.out.begin(), log.out.end(), '\n');
    for (size_t v = 1; v <= versions && !stored; ++v) {
      RunResult shown = run({"show", "r.md", "--at", "v" + std::to_string(v)});
      stored = shown.exit_code == 0 && shown.out == edit;
    }
    EXPECT_TRUE(stored) << "round " << round << " after " << delay.count()
                        << " ms: the edit is neither on disk nor in a version";
  }
}

}  // namespace
}  // namespace tw::test
