// The repository file's mark against real SQLite files.
#include "core/fossil/repository_mark.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "core/support/sqlite_db.h"
#include "support/test_support.h"

namespace tw {
namespace {

using test::write_text;

void exec_on(const fs::path& db, const std::string& sql) {
  auto conn = SqliteDb::open(db);
  ASSERT_TRUE(conn) << conn.error().render();
  Status s = conn->exec(sql);
  ASSERT_TRUE(s) << s.error().render();
}

TEST(RepositoryMark, EveryWriteChangesTheMarkAndReadsDoNot) {
  test::TempDir dir;
  const fs::path repo = dir / "repo.fossil";
  exec_on(repo, "CREATE TABLE t(x); INSERT INTO t VALUES(1)");
  const auto first = repository_mark(repo);
  ASSERT_TRUE(first);
  exec_on(repo, "SELECT count(*) FROM t");
  EXPECT_EQ(repository_mark(repo), first);

  // A write that leaves the size and, within the clock's grain, the time as
  // they were still moves the change counter.
  struct stat before {};
  ASSERT_EQ(::stat(repo.c_str(), &before), 0);
  exec_on(repo, "UPDATE t SET x=2");
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, repo.c_str(), times, 0), 0);
  const auto second = repository_mark(repo);
  ASSERT_TRUE(second);
  EXPECT_NE(second, first);
}

TEST(RepositoryMark, NothingWhenTheFileCannotTellItsState) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& repo)> make;
  };
  const std::vector<Case> cases = {
      {"no file", [](const fs::path&) {}},
      {"not SQLite", [](const fs::path& repo) { write_text(repo, std::string(4096, 'x')); }},
      {"a journal beside it",
       [](const fs::path& repo) {
         exec_on(repo, "CREATE TABLE t(x)");
         write_text(fs::path(repo.string() + "-journal"), "");
       }},
      {"a write-ahead log",
       [](const fs::path& repo) {
         // The mode stays in the header after the log is gone.
         exec_on(repo, "PRAGMA journal_mode=WAL; CREATE TABLE t(x)");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    const fs::path repo = dir / "repo.fossil";
    c.make(repo);
    EXPECT_EQ(repository_mark(repo), std::nullopt);
  }
}

}  // namespace
}  // namespace tw
