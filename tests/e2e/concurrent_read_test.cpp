// Reading history while other processes commit: a vault that is only busy
// is waited for, never reported as a failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "core/support/sqlite_db.h"
#include "core/vault/vault_paths.h"
#include "support/test_support.h"

namespace tw::test {
namespace {

// Reader r on run i picks document (r + i) % kWriters. Each reader therefore steps through the
// documents in turn, and across four readers all six are read.
constexpr int kWriters = 6;
constexpr int kReaders = 4;
constexpr int kRunsPerReader = 10;
// 4 << 20 is 4 MiB, the size of doc0.md. Writer 0 overwrites 14 bytes in place at offset (n *
// 7919) % (big - 100), for example 7919 on round 1, so the write always stays inside the file.
constexpr int kBigBytes = 4 << 20;

// Writers record their own document until told to stop, the first one a
// large document changed in place; readers run show, diff, blame and log of
// those documents in turn. Every failure lands in a file of its own.
constexpr const char* kStress = R"(
bin=$1 docs=$2 work=$3 writers=$4 readers=$5 runs=$6 big=$7
writer() {
  w=$1 n=0
  while [ ! -e "$work/stop" ]; do
    n=$((n + 1))
    if [ "$w" -eq 0 ]; then
      printf 'round %08d' "$n" |
        dd of="$docs/doc0.md" bs=1 seek=$(((n * 7919) % (big - 100))) conv=notrunc status=none
    else
      printf '# document %s\n\nround %s\n' "$w" "$n" >"$docs/doc$w.md"
    fi
    "$bin" record "$docs/doc$w.md" >/dev/null 2>"$work/w$w.err" ||
      sed "s/^/writer $w: /" "$work/w$w.err" >>"$work/writer-failures"
  done
}
reader() {
  r=$1 i=0
  while [ "$i" -lt "$runs" ]; do
    w=$(((r + i) % writers))
    doc="$docs/doc$w.md"
    case $((i % 4)) in
      0) set -- show "$doc" --at head ;;
      1) set -- diff "$doc" ;;
      2) set -- blame "$doc" ;;
      3) set -- log "$doc" ;;
    esac
    # Blame of the large document walks every version of it: too slow here.
    if [ "$w" -eq 0 ] && [ "$1" = blame ]; then set -- log; fi
    "$bin" "$@" >/dev/null 2>"$work/r$r.err" ||
      sed "s|^|$1 $w: |" "$work/r$r.err" >>"$work/reader-failures"
    echo "$1" >>"$work/reader-runs"
    i=$((i + 1))
  done
}
w=0
while [ "$w" -lt "$writers" ]; do writer "$w" & w=$((w + 1)); done
r=0 readers_pids=
while [ "$r" -lt "$readers" ]; do reader "$r" & readers_pids="$readers_pids $!"; r=$((r + 1)); done
for p in $readers_pids; do wait "$p"; done
touch "$work/stop"
wait
)";

// SetUp creates the vault before each test, and docs_ is built on the canonical sandbox root, so
// every path given to the program is already resolved.
class ConcurrentRead : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(run_program(tarnwick_bin(), {"init"}).exit_code, 0);
    docs_ = fs::canonical(sb_.root()) / "docs";
    fs::create_directories(docs_);
  }

  void record(const fs::path& doc) {
    RunResult r = run_program(tarnwick_bin(), {"record", doc.string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }

  // Counts check-ins by querying the repository's event table in read-only mode through the fossil
  // binary, run in the checkout; stoll parses the number at the start of the output.
  int64_t checkins() {
    RunResult r = run_program("/usr/bin/fossil",
                              {"sql", "--readonly", "SELECT count(*) FROM event WHERE type='ci'"},
                              {}, {}, paths().checkout);
    return std::stoll(r.out);
  }

  // Both the zero error count and the final ok line must appear in the output of fossil's own
  // check.
  void expect_integrity() {
    RunResult r = run_program("/usr/bin/fossil", {"test-integrity"}, {}, {}, paths().checkout);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(" 0 errors"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("integrity-check: ok"), std::string::npos) << r.out;
  }

  VaultPaths paths() { return vault_paths(sb_.data()); }

  Sandbox sb_;
  fs::path docs_;
};

TEST_F(ConcurrentRead, EveryReaderRunSucceedsWhileWritersCommit) {
  std::string big;
  // Each line starts with a seven-digit number, and lines are appended until at least kBigBytes.
  // The resize cuts to kBigBytes - 1, and the newline makes the file exactly kBigBytes long with a
  // final line end.
  for (int n = 0; static_cast<int>(big.size()) < kBigBytes; ++n) {
    big += std::to_string(1000000 + n) + " a line of the large document, long enough to read.\n";
  }
  big.resize(kBigBytes - 1);
  big += '\n';
  write_text(docs_ / "doc0.md", big);
  // Every document has a first version before the stress starts, so no reader meets a document
  // without history, and before counts these check-ins.
  record(docs_ / "doc0.md");
  for (int w = 1; w < kWriters; ++w) {
    write_text(docs_ / ("doc" + std::to_string(w) + ".md"), "first text\n");
    record(docs_ / ("doc" + std::to_string(w) + ".md"));
  }
  const int64_t before = checkins();

  const fs::path work = sb_.root() / "work";
  fs::create_directories(work);
  // sh -c takes the script, then "sh" as $0 and the seven values as $1 to $7, in the order the
  // script reads them.
  RunResult run =
      run_program("/bin/sh", {"-c", kStress, "sh", tarnwick_bin().string(), docs_.string(),
                              work.string(), std::to_string(kWriters), std::to_string(kReaders),
                              std::to_string(kRunsPerReader), std::to_string(kBigBytes)});
  // Exit 0 only says the script ran to its end; failures of single runs are in the files under
  // work.
  ASSERT_EQ(run.exit_code, 0) << run.err;

  auto text_of = [&](const char* name) {
    // A missing file means nothing was ever appended to it and reads as empty.
    return fs::exists(work / name) ? read_text(work / name) : std::string();
  };
  const std::string writer_failures = text_of("writer-failures");
  // Writer failures are not checked on their own; they are only shown to explain a reader failure.
  EXPECT_EQ(text_of("reader-failures"), "") << "writers meanwhile: " << writer_failures;
  const std::string runs = text_of("reader-runs");
  // Each reader run appends one line, so 4 × 10 = 40 lines show that every run took place.
  EXPECT_EQ(std::count(runs.begin(), runs.end(), '\n'), kReaders * kRunsPerReader);
  // A rise in check-ins shows the writers really committed while the readers ran, so the reads did
  // meet contention.
  EXPECT_GT(checkins(), before) << "no writer committed while the readers read";
  expect_integrity();
}

// A repository held longer than SQLite waits for one statement: the reader
// waits for it to be free, then answers.
TEST_F(ConcurrentRead, AReaderWaitsForARepositoryHeldForSeconds) {
  write_text(docs_ / "a.md", "one\n");
  record(docs_ / "a.md");
  write_text(docs_ / "a.md", "two\n");
  record(docs_ / "a.md");

  // SQLite waits 0.1 s instead of 5 s: a hold of 1 s outlasts it tenfold.
  sb_.env().set("TARNWICK_SQLITE_BUSY_MS", "100");
  // The test process opens the repository itself and holds an exclusive transaction, which keeps
  // every other connection out until COMMIT.
  auto holder = SqliteDb::open(paths().repo, /*create=*/false);
  ASSERT_TRUE(holder) << holder.error().render();
  ASSERT_TRUE(holder->exec("BEGIN EXCLUSIVE"));
  RunResult show;
  // The show runs on its own thread so the main thread can keep the lock for a second and then
  // release it.
  std::thread reader([&] {
    show = run_program(tarnwick_bin(), {"show", (docs_ / "a.md").string(), "--at", "v1"});
  });
  std::this_thread::sleep_for(std::chrono::seconds(1));
  ASSERT_TRUE(holder->exec("COMMIT"));
  reader.join();
  EXPECT_EQ(show.exit_code, 0) << show.err;
  // v1 is the first recorded content, "one\n", not the later "two\n".
  EXPECT_EQ(show.out, "one\n");
  expect_integrity();
}

}  // namespace
}  // namespace tw::test
