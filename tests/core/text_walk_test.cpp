// The walk below a watched folder on real files: ignore set, links, size
// limit and order.
#include "core/text_walk.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/test_support.h"

namespace tw {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_text;

// Creates a file of the given size without writing its bytes. The ASSERT only returns from this
// helper, not from the test.
void sparse_file(const fs::path& path, uint64_t size) {
  write_text(path, "");
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0);
}

// The expected list shows the rules. Ignore names match whole components without regard to case,
// so BUILD is skipped. No link is followed, whether it points to a file, a folder or nothing. 16
// MiB passes but one byte more does not. The order compares component by component, so B precedes
// a, and a/z.md precedes a-b.md.
TEST(TextWalk, FindsSupportedFilesSortedByComponents) {
  TempDir tmp;
  const fs::path r = tmp / "root";
  for (const char* name :
       {"a.md", "a-b.md", "a/z.md", "B.md", "notes.MD", "img.png", "noext", "sub/deep/keep.txt",
        "sub/deep/node_modules/x.md", "sub/deep/node_modules/inner/y.md", "BUILD/out.md",
        ".git/c.json", "node_modules.md/n.md"}) {
    write_text(r / name, "x");
  }
  fs::create_directories(r / "empty");
  fs::create_symlink(r / "a.md", r / "link-file.md");
  fs::create_symlink(r / "sub", r / "link-dir");
  fs::create_symlink(r / "gone.md", r / "dangling.md");
  sparse_file(r / "big-ok.md", 16u * 1024 * 1024);
  sparse_file(r / "big-no.md", 16u * 1024 * 1024 + 1);

  const IgnoreSet ignore = {"node_modules", ".git", "build", "node_modules.md"};
  const std::vector<fs::path> expected = {
      r / "B.md",      r / "a/z.md",   r / "a-b.md",           r / "a.md",
      r / "big-ok.md", r / "notes.MD", r / "sub/deep/keep.txt"};
  EXPECT_EQ(walk_text_files(r, ignore), expected);
  // The same folder typed with a trailing slash.
  EXPECT_EQ(walk_text_files(r.string() + "/", ignore), expected);
}

// Ignore names apply to the root's own components too, so a root inside AppData finds nothing. A
// missing root or a file as root also yields an empty list.
TEST(TextWalk, RootBelowAnIgnoredFolderFindsNothing) {
  TempDir tmp;
  write_text(tmp / "AppData/notes/a.md", "x");
  EXPECT_TRUE(walk_text_files(tmp / "AppData/notes", {"appdata"}).empty());
  EXPECT_EQ(walk_text_files(tmp / "AppData/notes", {}),
            std::vector<fs::path>{tmp / "AppData/notes/a.md"});
  // A root that cannot be listed gives nothing, not an error.
  EXPECT_TRUE(walk_text_files(tmp / "missing", {}).empty());
  EXPECT_TRUE(walk_text_files(tmp / "AppData/notes/a.md", {}).empty());
}

// Skipped under root, since permissions would not stop the walk; otherwise the locked folder is
// passed over silently.
TEST(TextWalk, UnreadableFolderIsSkipped) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  TempDir tmp;
  write_text(tmp / "r/a.md", "x");
  write_text(tmp / "r/locked/b.md", "x");
  fs::permissions(tmp / "r/locked", fs::perms::none);
  EXPECT_EQ(walk_text_files(tmp / "r", {}), std::vector<fs::path>{tmp / "r/a.md"});
}

// A path sorts before any path it prefixes. é begins with byte 0xC3, which is above z. Equal paths
// are not less, so the ordering is strict.
TEST(TextWalk, ComponentOrder) {
  struct Case {
    const char* a;
    const char* b;
  };
  // Each first path sorts before the second.
  const Case cases[] = {
      {"/r/a/z.md", "/r/a-b.md"},
      {"/r/B.md", "/r/a.md"},
      {"/r/a", "/r/a/b"},
      {"/r/z", "/r/\xC3\xA9"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(path_components_less(c.a, c.b)) << c.a << " < " << c.b;
    EXPECT_FALSE(path_components_less(c.b, c.a)) << c.b << " < " << c.a;
  }
  EXPECT_FALSE(path_components_less("/r/a", "/r/a"));
}

}  // namespace
}  // namespace tw
