// The data folder recognised under every name it can be reached by: its
// own, and a bind mount, which no link resolves.
#include "core/vault/data_folder_fence.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>

#include "core/record/record.h"
#include "core/record/registration.h"
#include "core/setup/vault_init.h"
#include "support/eventually.h"
#include "support/private_mounts.h"
#include "support/test_support.h"

namespace tw {
namespace {

namespace fs = std::filesystem;
using test::write_text;

TEST(DataFolderFence, HoldsTheDataFolderAndWhatLiesBelowIt) {
  test::TempDir tmp;
  const fs::path root = fs::canonical(tmp.path());
  write_text(root / "data" / "checkout" / "home" / "a.md", "x");
  write_text(root / "notes" / "b.md", "x");
  const DataFolderFence fence = DataFolderFence::of(vault_paths(root / "data"));
  for (const fs::path& inside : {root / "data", root / "data" / "checkout" / "home" / "a.md",
                                 root / "data" / "missing" / "x.md"}) {
    EXPECT_TRUE(fence.holds(inside)) << inside;
  }
  for (const fs::path& outside : {root, root / "notes", root / "notes" / "b.md",
                                  root / "data2" / "a.md", root / "missing" / "x.md"}) {
    EXPECT_FALSE(fence.holds(outside)) << outside;
  }
  // A folder is known by its inode, whatever it is called.
  struct stat st {};
  ASSERT_EQ(::stat((root / "data").c_str(), &st), 0);
  EXPECT_TRUE(fence.is_data_folder(st.st_dev, st.st_ino));
  ASSERT_EQ(::stat((root / "notes").c_str(), &st), 0);
  EXPECT_FALSE(fence.is_data_folder(st.st_dev, st.st_ino));
}

// Mounted elsewhere, the data folder is still refused: its own files are
// never registered or recorded, whatever name they are handed in by.
TEST(DataFolderFence, ABindMountOfTheDataFolderIsInsideIt) {
  test::Sandbox sb;
  ASSERT_TRUE(init_vault());
  const VaultPaths paths = vault_paths(sb.data());
  const fs::path root = fs::canonical(sb.root());
  // A blank in the name, which the mount table writes as an escape.
  const fs::path mount = root / "notes" / "my mount";
  fs::create_directories(mount);
  write_text(root / "notes" / "a.md", "x\n");
  const std::string cache_before = test::read_text(paths.hashcache);
  auto failure = test::in_private_mounts([&]() -> std::string {
    // Made before the mount: the fence follows the mount table.
    const DataFolderFence fence = DataFolderFence::of(paths);
    if (fence.holds(mount)) return "held before the mount";
    if (!test::bind_mount(paths.root, mount)) return "bind mount refused";
    if (!fs::exists(mount / "vault.fossil")) return "the mount shows nothing";
    // The mount table is looked at again after a short while.
    test::eventually([&] { return fence.holds(mount); });
    for (const fs::path& inside : {mount, mount / "hashcache.json", mount / "checkout" / "x.md"}) {
      if (!fence.holds(inside)) return "not held: " + inside.string();
    }
    if (fence.holds(root / "notes" / "a.md")) return "a document held";
    auto recorded = record_file(paths, mount / "hashcache.json", "manual", std::nullopt);
    if (recorded) return "a data-folder file was recorded";
    if (recorded.error().message() !=
        "拒绝记录数据目录内的路径:" + (mount / "hashcache.json").string() + "(数据目录 " +
            fence.folder().string() + ")") {
      return "recording: " + recorded.error().render();
    }
    auto registered = register_file(paths, mount / "registry.json");
    if (registered) return "a data-folder file was registered";
    return "";
  });
  if (!failure) GTEST_SKIP() << "no private mounts here";
  EXPECT_EQ(*failure, "");
  EXPECT_EQ(test::read_text(paths.hashcache), cache_before);
}

}  // namespace
}  // namespace tw
