// The walk below a watched folder on real files: ignore set, links, size
// limit and order.
#include "core/record/text_walk.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

#include "core/vault/vault_paths.h"
#include "platform/unique_fd.h"
#include "support/private_mounts.h"
#include "support/test_support.h"

namespace tw {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_text;

void sparse_file(const fs::path& path, uint64_t size) {
  write_text(path, "");
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0);
}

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
  const TextWalk walk = walk_text_files(r, ignore);
  EXPECT_EQ(walk.files, expected);
  EXPECT_TRUE(walk.too_long.empty());
  // The same folder typed with a trailing slash.
  EXPECT_EQ(walk_text_files(r.string() + "/", ignore).files, expected);
}

TEST(TextWalk, RootBelowAnIgnoredFolderFindsNothing) {
  TempDir tmp;
  write_text(tmp / "AppData/notes/a.md", "x");
  EXPECT_TRUE(walk_text_files(tmp / "AppData/notes", {"appdata"}).files.empty());
  EXPECT_EQ(walk_text_files(tmp / "AppData/notes", {}).files,
            std::vector<fs::path>{tmp / "AppData/notes/a.md"});
  // A root that cannot be listed gives nothing, not an error.
  EXPECT_TRUE(walk_text_files(tmp / "missing", {}).files.empty());
  EXPECT_TRUE(walk_text_files(tmp / "AppData/notes/a.md", {}).files.empty());
}

TEST(TextWalk, UnreadableFolderIsSkipped) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  TempDir tmp;
  write_text(tmp / "r/a.md", "x");
  write_text(tmp / "r/locked/b.md", "x");
  fs::permissions(tmp / "r/locked", fs::perms::none);
  EXPECT_EQ(walk_text_files(tmp / "r", {}).files, std::vector<fs::path>{tmp / "r/a.md"});
}

// Names made relative to open folders, as paths this long cannot be
// handed to the system whole; removed again at the end.
class LongNames {
 public:
  explicit LongNames(const fs::path& folder)
      : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
  ~LongNames() {
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
      ::unlinkat(it->first, it->second.c_str(), it->dir ? AT_REMOVEDIR : 0);
    }
  }
  int folder() const { return fd_.get(); }
  // A folder `name` in the folder `at`; its descriptor.
  int mkdir(int at, const std::string& name) {
    EXPECT_EQ(::mkdirat(at, name.c_str(), 0755), 0) << name;
    made_.push_back({at, name, true});
    opened_.emplace_back(::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return opened_.back().get();
  }
  void file(int at, const std::string& name) {
    const platform::UniqueFd fd(::openat(at, name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    EXPECT_TRUE(fd) << name;
    EXPECT_EQ(::write(fd.get(), "x", 1), 1);
    made_.push_back({at, name, false});
  }

 private:
  struct Made {
    int first;
    std::string second;
    bool dir;
  };
  // Closed after the removals above, which name entries relative to them.
  platform::UniqueFd fd_;
  std::vector<platform::UniqueFd> opened_;
  std::vector<Made> made_;
};

// What no path can reach is not skipped in silence: a file or a folder whose
// path is longer than the system takes is named, and nothing below such a
// folder is looked for.
TEST(TextWalk, PathsTooLongForTheSystemAreNamed) {
  TempDir tmp;
  fs::path deep = tmp.path();
  while (deep.native().size() < 3900) {
    deep /= std::string(std::min<size_t>(200, 3900 - deep.native().size()), 'd');
  }
  fs::create_directories(deep);
  write_text(deep / "ok.md", "x");
  ASSERT_LT(deep.native().size(), 4000u);
  const std::string long_file = std::string(PATH_MAX - deep.native().size(), 'f') + ".md";
  const std::string long_folder(200, 'g');
  LongNames names(deep);
  names.file(names.folder(), long_file);
  names.file(names.mkdir(names.folder(), long_folder), "inside.md");
  names.file(names.folder(), std::string(PATH_MAX - deep.native().size(), 'p') + ".png");

  TextWalk walk = walk_text_files(tmp.path(), {});
  EXPECT_EQ(walk.files, std::vector<fs::path>{deep / "ok.md"});
  std::sort(walk.too_long.begin(), walk.too_long.end());
  EXPECT_EQ(walk.too_long, (std::vector<fs::path>{deep / long_file, deep / long_folder}));
}

// The data folder is left out wherever the walk meets it, also under a name
// no link resolves to: a bind mount of it inside the watched folder.
TEST(TextWalk, TheDataFolderIsSkippedUnderAnyName) {
  TempDir tmp;
  const fs::path root = fs::canonical(tmp.path()) / "root";
  const fs::path data = fs::canonical(tmp.path()) / "data";
  write_text(root / "notes" / "a.md", "x");
  write_text(data / "registry.json", "[]");
  write_text(data / "checkout" / "home" / "b.md", "x");
  fs::create_directories(root / "mnt");
  const DataFolderFence fence = DataFolderFence::of(vault_paths(data));
  auto failure = test::in_private_mounts([&]() -> std::string {
    if (!test::bind_mount(data, root / "mnt")) return "bind mount refused";
    const std::vector<fs::path> unfenced = walk_text_files(root, {}).files;
    if (std::find(unfenced.begin(), unfenced.end(), root / "mnt/checkout/home/b.md") ==
        unfenced.end()) {
      return "the mount shows nothing";
    }
    const std::vector<fs::path> fenced = walk_text_files(root, {}, &fence).files;
    if (fenced != std::vector<fs::path>{root / "notes/a.md"}) {
      return "the walk went into the data folder: " + std::to_string(fenced.size()) + " files";
    }
    if (!walk_text_files(root / "mnt", {}, &fence).files.empty()) return "the mount as root";
    return "";
  });
  if (!failure) GTEST_SKIP() << "no private mounts here";
  EXPECT_EQ(*failure, "");
}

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
