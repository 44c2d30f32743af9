// The ignore list: normal form, effective set, shown list and the rewrite of
// config.toml.
#include "core/lists/ignore_list.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/lists/config_template.h"
#include "support/test_support.h"

namespace tw {
namespace {

using test::read_text;
using test::TempDir;
using test::write_text;

// Copies BUILTIN_IGNORE_NAMES in its own order into the vector shape that ignore_list returns, so
// the fallback checks can compare the shown list directly.
std::vector<std::string> builtins() {
  return {BUILTIN_IGNORE_NAMES.begin(), BUILTIN_IGNORE_NAMES.end()};
}

// The built-in names in normal form. load_ignore_set gives this set on every fallback, and also
// for the template, whose entries are written as "AppData/" and the like.
IgnoreSet builtin_set() {
  return {"node_modules", ".obsidian", ".trash", ".git", "appdata", "$recycle.bin"};
}

// The names in the folder besides config.toml: a rewrite leaves no
// temporary file behind.
std::vector<std::string> folder_names(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    names.push_back(e.path().filename().string());
  }
  // directory_iterator yields no fixed order, so the names are sorted. Callers compare with a
  // one-name vector, so any leftover file shows up as an extra name.
  std::sort(names.begin(), names.end());
  return names;
}

// Each test gets a fresh temporary folder. paths_ is built from dir_ during construction, which
// works only because dir_ is declared first.
class IgnoreListTest : public ::testing::Test {
 protected:
  TempDir dir_;
  VaultPaths paths_ = vault_paths(dir_.path());
};

// The steps run in this order: separators at the end are stripped, then blanks at both ends are
// trimmed (non-ASCII spaces too), then the rest is lower-cased by full Unicode rules. So "
// AppData/" loses "/", then its blanks, and becomes "appdata". "İ" becomes two code points. A name
// made only of separators or only of blanks becomes empty.
TEST(IgnoreNormalForm, Table) {
  struct Case {
    const char* name;
    const char* normal;
  };
  const Case cases[] = {
      {"node_modules", "node_modules"},
      {"Node_Modules//\\/", "node_modules"},
      {"Build\\", "build"},
      // The blanks hide the separators from the first step, so they stay.
      {" Build\\ ", "build\\"},
      {"node_modules/ ", "node_modules/"},
      {"  AppData/", "appdata"},
      {"\u3000Notes\u2003", "notes"},
      {"ÄRGER", "ärger"},
      {"İ", "i\u0307"},
      {"/\\//", ""},
      {"   ", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(normalize_ignore_name(c.name), c.normal) << c.name;
  }
}

// Components are matched whole, so "node_modules2" misses. They are only case-folded, without the
// stripping of the normal form. So "Build\\" matches the entry "build\\" but "build" does not,
// since here a backslash is part of the component.
TEST(IgnorePath, ComponentsAtAnyDepth) {
  const IgnoreSet set = {"node_modules", "appdata", "build\\"};
  struct Case {
    const char* path;
    bool ignored;
  };
  const Case cases[] = {
      {"/work/node_modules/x/a.md", true},
      {"/work/NODE_MODULES/a.md", true},
      {"/home/u/AppData/notes", true},
      {"/work/node_modules2/a.md", false},
      {"/work/build/a.md", false},
      {"/work/Build\\/a.md", true},
      {"/work/a.md", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_ignored_path(c.path, set), c.ignored) << c.path;
  }
  // A name that is not UTF-8 is never looked up.
  EXPECT_FALSE(is_ignored_path("/work/\xFFnode_modules/a.md", {"\xEF\xBF\xBDnode_modules"}));
  // An empty set matches nothing, not even a built-in name; the fallback to the built-ins lives in
  // the loaders.
  EXPECT_FALSE(is_ignored_path("/work/node_modules/a.md", {}));
}

// Every unusable file gives both the built-in set and the built-in list, and no error is reported.
TEST_F(IgnoreListTest, UnusableFileFallsBackToTheBuiltInNames) {
  const std::optional<std::string> texts[] = {
      std::nullopt,                      // no file
      "[watch\nignore = [",              // does not parse
      "[watch]\nignore = \"x\"\n",       // wrong kind
      "[watch]\nignore = [\"a\", 1]\n",  // wrong element kind
      "watch = 3\n",
      "[watch]\nignore = [\"\xFF\"]\n",  // not UTF-8
  };
  for (const auto& text : texts) {
    // The file is removed first so the nullopt row really has no file; remove on a missing path
    // returns false without throwing.
    std::filesystem::remove(paths_.config);
    if (text) write_text(paths_.config, *text);
    EXPECT_EQ(load_ignore_set(paths_), builtin_set()) << text.value_or("(none)");
    EXPECT_EQ(ignore_list(paths_), builtins()) << text.value_or("(none)");
  }
}

TEST_F(IgnoreListTest, TheWalksIgnoreWhatTheListShows) {
  // A file that never wrote the section means the built-in names, for the
  // walks as for `ignore list`.
  for (const std::string text :
       {"", "[record]\nmin_interval_sec = 0\n", "watch = { ignore = [] }\n"}) {
    SCOPED_TRACE(text);
    write_text(paths_.config, text);
    EXPECT_EQ(load_ignore_set(paths_), builtin_set());
    EXPECT_EQ(ignore_list(paths_), builtins());
  }
  fs::remove(paths_.config);
  EXPECT_EQ(load_ignore_set(paths_), builtin_set());

  // An emptied list in the section ignores nothing.
  write_text(paths_.config, "[watch]\nignore = []\n");
  // Only under a written [watch] header does an empty array mean an empty list. The same empty
  // array in an inline table above still gave the built-ins.
  EXPECT_TRUE(load_ignore_set(paths_).empty());
  EXPECT_TRUE(ignore_list(paths_).empty());
}

TEST_F(IgnoreListTest, TemplateGivesNormalFormsButShowsEntriesAsWritten) {
  write_text(paths_.config, std::string(CONFIG_TEMPLATE));
  EXPECT_EQ(load_ignore_set(paths_), builtin_set());
  EXPECT_EQ(ignore_list(paths_), (std::vector<std::string>{"node_modules/", ".obsidian/", ".trash/",
                                                           ".git/", "AppData/", "$RECYCLE.BIN/"}));

  // The byte-order mark is skipped. "Build/" and "build" share the normal form "build", so the set
  // has two members while the shown list keeps all three entries as written, blanks in " x "
  // included.
  write_text(paths_.config, "\xEF\xBB\xBF[watch]\nignore = [\"Build/\", \"build\", \" x \"]\n");
  EXPECT_EQ(load_ignore_set(paths_), (IgnoreSet{"build", "x"}));
  EXPECT_EQ(ignore_list(paths_), (std::vector<std::string>{"Build/", "build", " x "}));
}

// The rewrite re-serializes the whole file. Comments go, tables come out in name order with blank
// lines between, and other keys keep their values. The entries keep the order they were passed in.
TEST_F(IgnoreListTest, RewriteOfTheTemplateIsSortedAndDropsComments) {
  write_text(paths_.config, std::string(CONFIG_TEMPLATE));
  std::vector<std::string> names = ignore_list(paths_);
  names.push_back("build");
  ASSERT_TRUE(write_ignore_list(paths_, names));
  EXPECT_EQ(read_text(paths_.config),
            "[daemon]\n"
            "debounce_ms = 2500\n"
            "scan_interval_min = 60\n"
            "\n"
            "[general]\n"
            "language = \"zh\"\n"
            "\n"
            "[record]\n"
            "min_interval_sec = 180\n"
            "\n"
            "[vantrel]\n"
            "pre_save_timeout_ms = 250\n"
            "\n"
            "[watch]\n"
            "ignore = [\n"
            "    \"node_modules/\",\n"
            "    \".obsidian/\",\n"
            "    \".trash/\",\n"
            "    \".git/\",\n"
            "    \"AppData/\",\n"
            "    \"$RECYCLE.BIN/\",\n"
            "    \"build\",\n"
            "]\n");
  EXPECT_EQ(folder_names(dir_.path()), std::vector<std::string>{"config.toml"});
  EXPECT_EQ(load_ignore_set(paths_).count("build"), 1u);
}

// One entry stays inline, two or more go one per line with a trailing comma, and none gives [].
// The unrelated key extra survives each rewrite.
TEST_F(IgnoreListTest, ShortListsStayOnOneLineAndOtherKeysStay) {
  write_text(paths_.config, "[watch]\nextra = 1\nignore = [\"a\", \"b\"]\n");
  ASSERT_TRUE(write_ignore_list(paths_, {"only"}));
  EXPECT_EQ(read_text(paths_.config), "[watch]\nextra = 1\nignore = [\"only\"]\n");
  ASSERT_TRUE(write_ignore_list(paths_, {"one", "two"}));
  EXPECT_EQ(read_text(paths_.config),
            "[watch]\nextra = 1\nignore = [\n    \"one\",\n    \"two\",\n]\n");
  ASSERT_TRUE(write_ignore_list(paths_, {}));
  EXPECT_EQ(read_text(paths_.config), "[watch]\nextra = 1\nignore = []\n");
}

// The comment is dropped, and a [watch] table is added after the existing table, separated by a
// blank line.
TEST_F(IgnoreListTest, FileWithoutWatchGetsTheSection) {
  write_text(paths_.config, "# c\n[general]\nlanguage = \"zh\"\n");
  ASSERT_TRUE(write_ignore_list(paths_, {"x"}));
  EXPECT_EQ(read_text(paths_.config),
            "[general]\nlanguage = \"zh\"\n\n[watch]\nignore = [\"x\"]\n");
}

// Each refusal happens before anything is written: the text is unchanged and no temporary file
// appears. A watch that is a value, an array or an array of tables is refused with no cause. Parse
// and read failures wrap the underlying error, so their chain has two links. Bytes that are not
// UTF-8 fail as a read, not as a parse.
TEST_F(IgnoreListTest, RefusedRewritesLeaveTheFileUntouched) {
  struct Case {
    const char* text;
    const char* message;
    bool has_cause;
  };
  const Case cases[] = {
      {"watch = 1\n", "config.toml 的 [watch] 不是表", false},
      {"watch = \"x\"\n", "config.toml 的 [watch] 不是表", false},
      {"watch = [1, 2]\n", "config.toml 的 [watch] 不是表", false},
      {"[[watch]]\nignore = []\n", "config.toml 的 [watch] 不是表", false},
      {"[watch]\nignore = [\n", "config.toml 解析失败", true},
      {"[watch]\n[watch]\n", "config.toml 解析失败", true},
      {"[watch]\nignore = [\"\xFF\"]\n", "读 config.toml 失败", true},
  };
  for (const Case& c : cases) {
    write_text(paths_.config, c.text);
    Status s = write_ignore_list(paths_, {"x"});
    ASSERT_FALSE(s) << c.text;
    EXPECT_EQ(s.error().message(), c.message) << c.text;
    EXPECT_EQ(s.error().chain().size(), c.has_cause ? 2u : 1u) << s.error().render();
    EXPECT_EQ(read_text(paths_.config), c.text);
    EXPECT_EQ(folder_names(dir_.path()), std::vector<std::string>{"config.toml"});
  }
}

// A rewrite only edits an existing file. With none, it reports the read failure with the OS error
// text after ": " and creates nothing.
TEST_F(IgnoreListTest, MissingFileIsNotCreated) {
  Status s = write_ignore_list(paths_, {"x"});
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().render(), "读 config.toml 失败: No such file or directory");
  EXPECT_FALSE(std::filesystem::exists(paths_.config));
}

// Removes every entry whose normal form is "build" and returns how many went. " BUILD\\" counts
// after stripping and trimming, but in "build/ " the trailing blank hides the slash, so it stays;
// the survivors keep their order.
TEST(RemoveIgnoreName, RemovesEveryEntryWithTheNormalForm) {
  std::vector<std::string> names = {"Build/", "x", "build", " BUILD\\", "build/ "};
  EXPECT_EQ(remove_ignore_name(names, "build"), 3u);
  EXPECT_EQ(names, (std::vector<std::string>{"x", "build/ "}));
  EXPECT_EQ(remove_ignore_name(names, "nothing"), 0u);
}

}  // namespace
}  // namespace tw
