// The search for a sibling program on PATH takes only what could run: a
// regular file that this user may execute.
#include "platform/program_search.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/test_support.h"

namespace tw::platform {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::TempDir;
using test::write_script;
using test::write_text;

// Used for both the decoy and the real script, so only where each file sits decides which one the
// search finds.
constexpr const char* kName = "tw-search-probe";

// A thing placed under kName that must not count as a program: make builds it at the given path,
// and what labels any failure.
struct Decoy {
  const char* what;
  void (*make)(const fs::path& at);
};

TEST(ProgramSearch, PassesOverWhatCannotRunToTheFirstProgramOnPath) {
  const Decoy decoys[] = {
      {"a folder", [](const fs::path& at) { fs::create_directories(at); }},
      {"a file without the right to run it",
       [](const fs::path& at) { write_text(at, "#!/bin/sh\nexit 0\n"); }},
      {"a FIFO marked as executable",
       [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0755), 0); }},
      {"a link to a file without the right to run it",
       [](const fs::path& at) {
         write_text(at.parent_path() / "target", "#!/bin/sh\nexit 0\n");
         fs::create_symlink(at.parent_path() / "target", at);
       }},
      {"a dangling link", [](const fs::path& at) { fs::create_symlink("nowhere", at); }},
  };
  // Each decoy gets a fresh folder and environment, so files and PATH from one round cannot reach
  // the next.
  for (const Decoy& d : decoys) {
    TempDir dir;
    ScopedEnv env;
    fs::create_directories(dir / "early");
    fs::create_directories(dir / "late");
    d.make(dir / "early" / kName);
    write_script(dir / "late" / kName, "exit 0\n");
    // The decoy's folder comes first on PATH, so the search must pass over it to reach the script
    // in late.
    env.set("PATH", (dir / "early").string() + ":" + (dir / "late").string());
    EXPECT_EQ(find_sibling_program(kName), dir / "late" / kName) << d.what;
    // Alone on PATH, it is not found at all.
    env.set("PATH", (dir / "early").string());
    EXPECT_EQ(find_sibling_program(kName), std::nullopt) << d.what;
  }
}

TEST(ProgramSearch, TakesAProgramReachedThroughALink) {
  TempDir dir;
  ScopedEnv env;
  write_script(dir / "real", "exit 0\n");
  fs::create_directories(dir / "bin");
  // The expected answer is the link's own path on PATH, not the real file it points to.
  fs::create_symlink(dir / "real", dir / "bin" / kName);
  env.set("PATH", (dir / "bin").string());
  EXPECT_EQ(find_sibling_program(kName), dir / "bin" / kName);
}

}  // namespace
}  // namespace tw::platform
