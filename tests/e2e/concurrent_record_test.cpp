// Many processes recording into one vault at once, as the daemon, the
// command line and the desktop program do.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string_view>

#include "core/fossil/fossil_commands.h"
#include "core/lists/registry.h"
#include "core/lists/watch_list.h"
#include "core/vault/vault_paths.h"
#include "support/test_support.h"

namespace tw::test {
namespace {

constexpr int kWorkers = 8;
// Every worker's rounds overlap with all the others' from the first to the
// last: more rounds repeat the same contention and only add time.
constexpr int kRounds = 5;

// Splits text into lines and drops empty ones.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

// Turns pairs of hex digits into bytes and ignores a trailing odd digit; for example "4142" gives
// "AB".
std::string from_hex(std::string_view hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  }
  return out;
}

// The contents of every version of every file, oldest first, by key: one
// query instead of a Fossil run per version.
std::map<std::string, std::vector<std::string>> stored_versions(const VaultPaths& paths) {
  // hex() on both name and content keeps each row free of spaces and line breaks, so one space
  // splits a row. Rows with mlink.fid 0 are left out, and ordering by mlink.mid gives check-in
  // order.
  auto rows = fossil_sql(paths.checkout,
                         "SELECT hex(filename.name) || ' ' || hex(content(blob.uuid)) FROM mlink "
                         "JOIN blob ON mlink.fid=blob.rid JOIN filename ON "
                         "filename.fnid=mlink.fnid WHERE mlink.fid>0 ORDER BY mlink.mid");
  EXPECT_TRUE(rows) << rows.error().render();
  std::map<std::string, std::vector<std::string>> out;
  // After a failed query, EXPECT has already reported it, and parsing the empty string yields an
  // empty map.
  for (std::string row : lines_of(rows ? *rows : "")) {
    // Fossil quotes a text value.
    if (row.size() >= 2 && row.front() == '\'' && row.back() == '\'') {
      row = row.substr(1, row.size() - 2);
    }
    const size_t space = row.find(' ');
    EXPECT_NE(space, std::string::npos) << row;
    // A row without a space has been reported above and is skipped, not parsed.
    if (space == std::string::npos) continue;
    out[from_hex(std::string_view(row).substr(0, space))].push_back(
        from_hex(std::string_view(row).substr(space + 1)));
  }
  return out;
}

TEST(ConcurrentRecord, EightProcessesEveryContentOnceNoLockFailures) {
  Sandbox sb;
  ASSERT_EQ(run_program(tarnwick_bin(), {"init"}).exit_code, 0);
  // The root is canonical so the docs path matches the keys stored for it.
  const fs::path docs = fs::canonical(sb.root()) / "docs";
  fs::create_directories(docs);
  const fs::path failures = sb.root() / "failures";

  // Each worker writes its own document and one shared document (by rename,
  // as editors save), recording after every write.
  std::string script = "cd '" + docs.string() + "'\n";
  for (int w = 0; w < kWorkers; ++w) {
    script += "( for r in $(seq 1 " + std::to_string(kRounds) +
              "); do\n"
              "  printf 'worker " +
              std::to_string(w) + " round %s\\n' $r > own" + std::to_string(w) +
              ".md\n"
              "  '" +
              tarnwick_bin().string() + "' record own" + std::to_string(w) + ".md >/dev/null 2>>'" +
              failures.string() + "' || echo fail >> '" + failures.string() +
              "'\n"
              "  printf 'shared by " +
              std::to_string(w) + " round %s\\n' $r > .tmp" + std::to_string(w) + " && mv .tmp" +
              std::to_string(w) +
              " shared.md\n"
              "  '" +
              tarnwick_bin().string() + "' record shared.md >/dev/null 2>>'" + failures.string() +
              "' || echo fail >> '" + failures.string() +
              "'\n"
              "done ) &\n";
  }
  // The script ends only after every worker subshell has finished.
  script += "wait\n";
  RunResult run = run_program("/bin/sh", {"-c", script});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // The redirections create the file; only its content tells a failure.
  EXPECT_EQ(fs::exists(failures) ? read_text(failures) : "", "");

  const VaultPaths paths = vault_paths(sb.data());
  // Stored names are absolute paths without their leading slash, for example /tmp/s/docs becomes
  // tmp/s/docs.
  const std::string docs_key = docs.string().substr(1);
  auto versions = stored_versions(paths);
  for (int w = 0; w < kWorkers; ++w) {
    std::vector<std::string> expected;
    for (int r = 1; r <= kRounds; ++r) {
      expected.push_back("worker " + std::to_string(w) + " round " + std::to_string(r) + "\n");
    }
    // Only one worker writes each own document, so its history must be exactly its five rounds in
    // order, none lost or doubled.
    EXPECT_EQ(versions[docs_key + "/own" + std::to_string(w) + ".md"], expected);
  }
  const std::vector<std::string> shared = versions[docs_key + "/shared.md"];
  ASSERT_FALSE(shared.empty());
  // Writes to shared.md interleave, so no exact sequence can be expected; the set check catches
  // one content stored as two versions.
  EXPECT_EQ(std::set<std::string>(shared.begin(), shared.end()).size(), shared.size())
      << "some content of the shared document became two versions";
  // Every stored version must start with "shared by ", so only contents the workers wrote reached
  // the file.
  for (const std::string& content : shared) EXPECT_EQ(content.rfind("shared by ", 0), 0u);

  RunResult integrity = run_program("/usr/bin/fossil", {"test-integrity"}, {}, {}, paths.checkout);
  EXPECT_EQ(integrity.exit_code, 0) << integrity.out << integrity.err;
  EXPECT_NE(integrity.out.find(" 0 errors"), std::string::npos) << integrity.out;
  EXPECT_NE(integrity.out.find("integrity-check: ok"), std::string::npos) << integrity.out;
}

TEST(ConcurrentLists, ParallelRegistersAndWatchesKeepEveryEntry) {
  // Sixteen registers and sixteen watches start at once, each rewriting its list concurrently with
  // the others.
  constexpr int kParallel = 16;
  Sandbox sb;
  ASSERT_EQ(run_program(tarnwick_bin(), {"init"}).exit_code, 0);
  const fs::path docs = fs::canonical(sb.root()) / "docs";
  std::string script;
  for (int i = 0; i < kParallel; ++i) {
    const std::string n = std::to_string(i);
    write_text(docs / ("f" + n + ".md"), "x\n");
    fs::create_directories(docs / ("d" + n));
    script += "'" + tarnwick_bin().string() + "' register '" + (docs / ("f" + n + ".md")).string() +
              "' > /dev/null &\n";
    script += "'" + tarnwick_bin().string() + "' watch '" + (docs / ("d" + n)).string() +
              "' > /dev/null &\n";
  }
  // jobs -p lists the background jobs, and a failing one prints "failed" to stdout. The commands'
  // own output goes to /dev/null, so empty stdout means every job succeeded.
  script += "for j in $(jobs -p); do wait $j || echo failed; done\n";
  RunResult run = run_program("/bin/sh", {"-c", script});
  EXPECT_EQ(run.out, "") << run.err;

  const VaultPaths paths = vault_paths(sb.data());
  auto registry = load_registry(paths);
  ASSERT_TRUE(registry) << registry.error().render();
  std::set<std::string> registered;
  for (const RegEntry& e : *registry) registered.insert(e.path);
  auto watched = load_watch_list(paths);
  ASSERT_TRUE(watched) << watched.error().render();
  // Sixteen distinct paths and sixteen entries in each list mean no entry was lost to a concurrent
  // rewrite and none was doubled.
  EXPECT_EQ(registered.size(), static_cast<size_t>(kParallel));
  EXPECT_EQ(registry->size(), static_cast<size_t>(kParallel));
  EXPECT_EQ(std::set<std::string>(watched->begin(), watched->end()).size(),
            static_cast<size_t>(kParallel));
  EXPECT_EQ(watched->size(), static_cast<size_t>(kParallel));
}

}  // namespace
}  // namespace tw::test
