/*
 * Checks how absolute paths become vault keys and back. The leading '/' is dropped, and repeated
 * slashes, '.' and a trailing '/' vanish, while case and all other characters are kept. Relative
 * paths, '..', backslashes, invalid UTF-8 and paths with fewer than two components are refused,
 * with the path in the message. It also checks that a key's checkout copy lies under the data
 * folder's checkout, and that abs_path resolves links for files that exist and works lexically for
 * those that don't. Finally, is_supported_text judges a path by the extension of its last name, in
 * any case.
 */
#include "core/vault/vault_key.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace tw {
namespace {

using test::TempDir;

// Moves into `dir` for the length of a test, so relative paths resolve there.
class CwdGuard {
 public:
  // The working directory belongs to the whole process, so the destructor restores it even when an
  // assertion ends the test early.
  explicit CwdGuard(const fs::path& dir) : saved_(fs::current_path()) { fs::current_path(dir); }
  ~CwdGuard() { fs::current_path(saved_); }

 private:
  fs::path saved_;
};

// A data root that need not exist; shadow_path below shows that its checkout is the 'checkout'
// folder under it.
const VaultPaths kPaths = vault_paths("/srv/tw-data");

struct KeyCase {
  std::string path;
  std::string key;  // expected key; empty when an error is expected
  std::string error;
};

TEST(VaultKeyTest, MapsAbsolutePathsToKeys) {
  // Apart from dropping the leading '/', empty and '.' components and a trailing separator, each
  // key keeps the path's text byte for byte.
  const std::vector<KeyCase> cases = {
      {"/home/u/notes/a.md", "home/u/notes/a.md", ""},
      {"/a/b", "a/b", ""},
      {"//home///u//a.md", "home/u/a.md", ""},
      {"/home/./u/./a.md", "home/u/a.md", ""},
      {"/./home/u", "home/u", ""},
      {"/home/u/", "home/u", ""},
      {"/home/u/.", "home/u", ""},
      {"/a/.../..b/b..", "a/.../..b/b..", ""},  // dots inside names are names
      {"/home/u/a|b c\"d'e\nf.md", "home/u/a|b c\"d'e\nf.md", ""},
      {"/home/u/ lead and trail .md ", "home/u/ lead and trail .md ", ""},
      {"/home/用户/文件.md", "home/用户/文件.md", ""},
      {"/home/u/\xEF\xBF\xBD.md", "home/u/\xEF\xBF\xBD.md", ""},  // a real U+FFFD
      {"/home/U/A.MD", "home/U/A.MD", ""},                        // case is kept
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(test::escaped(c.path));
    auto key = vault_key(kPaths, c.path);
    ASSERT_TRUE(key.ok()) << key.error().render();
    EXPECT_EQ(test::escaped(*key), test::escaped(c.key));
  }
}

TEST(VaultKeyTest, RefusesPathsItCannotMap) {
  const std::string rel = "需要绝对路径:";
  const std::string unmapped = "无法映射路径:";
  const std::string fffd = "\xEF\xBF\xBD";
  // Relative paths and any '..' get the rel prefix, while too few components, invalid UTF-8 and
  // backslashes get the unmapped one. Invalid bytes show as U+FFFD, one per byte here: the
  // two-byte sequence shows as two, the three-byte one as three.
  const std::vector<KeyCase> cases = {
      {"/a.md", "", unmapped + "/a.md"},
      {"/", "", unmapped + "/"},
      {"//", "", unmapped + "//"},
      {"/./a.md", "", unmapped + "/./a.md"},
      {"/home/../a.md", "", rel + "/home/../a.md"},
      {"/home/u/..", "", rel + "/home/u/.."},
      {"/../home/u", "", rel + "/../home/u"},
      {"home/u/a.md", "", rel + "home/u/a.md"},
      {"./home/u", "", rel + "./home/u"},
      {"a.md", "", rel + "a.md"},
      {"", "", rel},
      // Names must be UTF-8; the message shows the path decoded lossily.
      {"/home/u/\xFF.md", "", unmapped + "/home/u/" + fffd + ".md"},
      {"/home/\xC0\xAF/a.md", "", unmapped + "/home/" + fffd + fffd + "/a.md"},
      {"/home/\xED\xA0\x80/a.md", "", unmapped + "/home/" + fffd + fffd + fffd + "/a.md"},
      {"/home/u/a\\b.md", "", unmapped + "/home/u/a\\b.md"},
      {"/home\\u/a.md", "", unmapped + "/home\\u/a.md"},
      // The first refused part decides.
      {"/a/b\\c/../d", "", unmapped + "/a/b\\c/../d"},
      {"/a/../b\\c", "", rel + "/a/../b\\c"},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(test::escaped(c.path));
    auto key = vault_key(kPaths, c.path);
    // The streamed value is only evaluated when the key unexpectedly succeeded, so dereferencing
    // it there is valid.
    ASSERT_FALSE(key.ok()) << *key;
    EXPECT_EQ(test::escaped(key.error().render()), test::escaped(c.error));
  }
}

TEST(VaultKeyTest, KeyAndPathRoundTrip) {
  // key_to_path puts the '/' back, so a path that is already normal comes back unchanged.
  for (const std::string path : {"/home/u/notes/a.md", "/a/b", "/tmp/x y/文件|1.txt"}) {
    SCOPED_TRACE(path);
    auto key = vault_key(kPaths, path);
    ASSERT_TRUE(key.ok()) << key.error().render();
    EXPECT_EQ(key_to_path(*key).native(), path);
  }
}

TEST(VaultKeyTest, ShadowPathIsUnderTheCheckout) {
  EXPECT_EQ(shadow_path(kPaths, "home/u/a b.md").native(), "/srv/tw-data/checkout/home/u/a b.md");
  EXPECT_EQ(shadow_path(kPaths, "d/x/y.txt"), kPaths.checkout / "d" / "x" / "y.txt");
}

TEST(VaultKeyAbsPathTest, ExistingFileGivesTheCanonicalPath) {
  TempDir tmp;
  const fs::path base = fs::canonical(tmp.path());
  fs::create_directories(base / "real" / "deep" / "dir");
  test::write_text(base / "real" / "deep" / "a.md", "x");
  fs::create_directory_symlink(base / "real" / "deep" / "dir", base / "link");
  // Lexically "link/.." is the base folder; through the link it is real/deep.
  auto p = abs_path(base / "link" / ".." / "a.md");
  ASSERT_TRUE(p.ok()) << p.error().render();
  EXPECT_EQ(*p, base / "real" / "deep" / "a.md");

  // The working directory is entered through the link, and '../a.md' is still resolved from the
  // link's target.
  CwdGuard cwd(base / "link");
  auto rel = abs_path("../a.md");
  ASSERT_TRUE(rel.ok()) << rel.error().render();
  EXPECT_EQ(*rel, base / "real" / "deep" / "a.md");
}

TEST(VaultKeyAbsPathTest, MissingFileGivesTheLexicalAbsolutePath) {
  TempDir tmp;
  const fs::path base = fs::canonical(tmp.path());
  // Nothing here exists, so 'gone/..' cancels lexically and '.' is dropped.
  auto p = abs_path(base / "gone" / ".." / "x" / "." / "missing.md");
  ASSERT_TRUE(p.ok()) << p.error().render();
  EXPECT_EQ(*p, base / "x" / "missing.md");

  CwdGuard cwd(base);
  auto rel = abs_path("sub/../missing.md");
  ASSERT_TRUE(rel.ok()) << rel.error().render();
  EXPECT_EQ(*rel, base / "missing.md");
  // The result maps to a key even though nothing exists.
  EXPECT_TRUE(vault_key(kPaths, *rel).ok());
}

TEST(VaultKeyAbsPathTest, EmptyPathFails) {
  auto p = abs_path("");
  ASSERT_FALSE(p.ok());
  EXPECT_EQ(p.error().render(), "cannot make an empty path absolute");
}

// Only the last name counts, after any trailing '/' or '.'. A name that is one dot followed by
// letters, like '.md', has no extension, while '..md' has '.md'. Case is ignored for ASCII letters
// only.
TEST(VaultKeySupportedTextTest, DecidesByTheLastNamesExtension) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"notes.MD", true},
      {"a.tar.md", true},
      {"/x/data.JSON", true},
      {"/x/Report.Yml", true},
      {"x/notes.md/", true},  // a trailing separator does not count
      {"x/notes.md/.", true},
      {"..md", true},
      {"notes.md.bak", false},
      {".md", false},
      {"notes.", false},
      {"notes", false},
      {"x/folder/", false},
      {"x/a.md/..", false},
      {"..", false},
      {"/", false},
      {"", false},
      {"a.mdx", false},
      {"a.md ", false},
      {"a.m", false},
      {"a.ｍｄ", false},  // full-width letters are not ASCII
      {"a.md/b", false},
  };
  for (const auto& [path, supported] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(is_supported_text(path), supported);
  }
}

TEST(VaultKeySupportedTextTest, AcceptsAllTenExtensionsInAnyCase) {
  for (const std::string ext :
       {"md", "txt", "log", "csv", "tsv", "json", "ini", "yaml", "yml", "xml"}) {
    std::string upper = ext;
    // Shifts each lower-case ASCII letter up, e.g. 'm' - 'a' + 'A' gives 'M'; this works because
    // every listed extension is lower-case letters only.
    for (char& c : upper) c = static_cast<char>(c - 'a' + 'A');
    SCOPED_TRACE(ext);
    EXPECT_TRUE(is_supported_text("/home/u/file." + ext));
    EXPECT_TRUE(is_supported_text("/home/u/FILE." + upper));
    EXPECT_FALSE(is_supported_text("/home/u/" + ext));  // the bare name has no extension
  }
  EXPECT_FALSE(is_supported_text("/home/u/a.htm"));
  EXPECT_FALSE(is_supported_text("/home/u/a.toml"));
}

}  // namespace
}  // namespace tw
