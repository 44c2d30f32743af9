// The Fossil names of documents: the escape as a table, then documents whose
// names Fossil refuses recorded and read back through the real Fossil.
#include "core/vault/fossil_name.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "core/fossil/checkin_comment.h"
#include "core/fossil/checkout_files.h"
#include "core/fossil/fossil_commands.h"
#include "core/fossil/fossil_queries.h"
#include "core/fossil/repository_db.h"
#include "core/history/index_cache.h"
#include "core/history/listings.h"
#include "core/record/record.h"
#include "core/record/record_rules.h"
#include "core/vault/vault_key.h"
#include "core/versions/restore.h"
#include "support/test_support.h"
#include "support/vault_fixture.h"

namespace tw {
namespace {

using test::escaped;
using test::read_text;
using test::utf8_of;
using test::write_text;

// ---- The escape ----

TEST(FossilNameText, FossilAcceptsAllButTheRangesItRefuses) {
  // Each entry pairs a code point with whether Fossil accepts it, at both sides of every boundary.
  // U+DFFF and U+F900 are accepted but U+E000 and U+F8FF are not, U+FDCF and U+FDF0 flank the
  // refused U+FDD0 to U+FDEF, and U+FFFE, U+FFFF and everything from U+10000 up are refused.
  const std::pair<char32_t, bool> cases[] = {
      {0x01, true},     {0x1F, true},      {U':', true},    {U'*', true},     {U'<', true},
      {U'%', true},     {U'~', true},      {0xAD, true},    {0x200B, true},   {0xD7FF, true},
      {0xDFFF, true},   {0xE000, false},   {0xE001, false}, {0xF8FF, false},  {0xF900, true},
      {0xFDCF, true},   {0xFDD0, false},   {0xFDEF, false}, {0xFDF0, true},   {0xFEFF, true},
      {0xFFFD, true},   {0xFFFE, false},   {0xFFFF, false}, {0x10000, false}, {0x1F389, false},
      {0x20000, false}, {0x10FFFF, false},
  };
  for (const auto& [cp, accepted] : cases) {
    // A failure names its case as U+ with at least four upper-case hex digits, e.g. U+1F389.
    EXPECT_EQ(fossil_accepts(cp), accepted) << fmt::format("U+{:04X}", static_cast<uint32_t>(cp));
  }
}

// One row of the table: a vault key and the exact Fossil name it must get.
struct NameCase {
  std::string key;
  std::string name;
};

// Lets gtest print a parameter by its escaped key, so control bytes in a failing case stay
// readable.
void PrintTo(const NameCase& c, std::ostream* os) {
  *os << escaped(c.key);
}

class FossilNameTable : public testing::TestWithParam<NameCase> {};

// For each row, fossil_name must give the expected name, key_of_fossil_name must turn it back into
// the key, and storable_fossil_name, which can refuse, must accept the key with the same name.
TEST_P(FossilNameTable, EscapesExactlyTheRefusedAndReadsBack) {
  const NameCase& c = GetParam();
  EXPECT_EQ(fossil_name(c.key), c.name);
  EXPECT_EQ(key_of_fossil_name(c.name), c.key);
  auto storable = storable_fossil_name(c.key);
  ASSERT_TRUE(storable) << storable.error().render();
  EXPECT_EQ(*storable, c.name);
}

// An escaped name starts with '~' and holds the whole key as one name: '/' becomes %2F, '%'
// becomes %25, and each byte of a refused character becomes upper-case %XX. For example, 'h/' plus
// U+E000 gives '~h%2F%EE%80%80', the three UTF-8 bytes escaped one by one.
INSTANTIATE_TEST_SUITE_P(
    Names, FossilNameTable,
    testing::Values(
        // Names Fossil accepts are their own Fossil name, byte for byte.
        NameCase{"home/u/a.md", "home/u/a.md"},
        NameCase{"home/u/笔记 draft.md", "home/u/笔记 draft.md"},
        NameCase{"home/u/50%~x.md", "home/u/50%~x.md"}, NameCase{"~/~u%2F/a.md", "~/~u%2F/a.md"},
        NameCase{"home/u/\x01\x1f:*<>?|\".md", "home/u/\x01\x1f:*<>?|\".md"},
        NameCase{"home/u/" + utf8_of(0xFEFF) + utf8_of(0xAD) + utf8_of(0x200B) + utf8_of(0xFFFD) +
                     utf8_of(0xF900) + utf8_of(0xFDCF) + utf8_of(0xFDF0) + ".md",
                 "home/u/" + utf8_of(0xFEFF) + utf8_of(0xAD) + utf8_of(0x200B) + utf8_of(0xFFFD) +
                     utf8_of(0xF900) + utf8_of(0xFDCF) + utf8_of(0xFDF0) + ".md"},
        // Every refused range, at both ends; "/" is escaped too.
        NameCase{"home/u/🎉 party.md", "~home%2Fu%2F%F0%9F%8E%89 party.md"},
        NameCase{"h/" + utf8_of(0xE000), "~h%2F%EE%80%80"},
        NameCase{"h/" + utf8_of(0xF8FF), "~h%2F%EF%A3%BF"},
        NameCase{"h/" + utf8_of(0xFDD0), "~h%2F%EF%B7%90"},
        NameCase{"h/" + utf8_of(0xFDEF), "~h%2F%EF%B7%AF"},
        NameCase{"h/" + utf8_of(0xFFFE), "~h%2F%EF%BF%BE"},
        NameCase{"h/" + utf8_of(0xFFFF), "~h%2F%EF%BF%BF"},
        NameCase{"h/" + utf8_of(0x10000), "~h%2F%F0%90%80%80"},
        NameCase{"h/" + utf8_of(0x20000) + ".txt", "~h%2F%F0%A0%80%80.txt"},
        NameCase{"h/" + utf8_of(0x10FFFF), "~h%2F%F4%8F%BF%BF"},
        // "%" is escaped, "~" and accepted characters are kept.
        NameCase{"~h/50%/~🎉~/笔记%2F.md", "~~h%2F50%25%2F~%F0%9F%8E%89~%2F笔记%252F.md"}));

// Each name here differs in one way, noted beside it, from anything fossil_name produces. Decoding
// it would give two names for one key, so key_of_fossil_name returns it unchanged.
TEST(FossilNameText, NamesThatAreNoEscapeReadAsThemselves) {
  const std::string names[] = {
      "home/u/a.md",
      "~a.md",                                   // one component, nothing escaped
      "~home%2Fa.md",                            // spells a key Fossil accepts as it is
      "~home%2fu%2F%F0%9F%8E%89.md",             // lower-case digits
      "~home%2Fu%2F%41%F0%9F%8E%89.md",          // an accepted character escaped
      "~home%2Fu%2F%F0%9F%8E%89.m%",             // "%" cut short
      "~home%2Fu%2F%F0%9F%8E%89.m%G0",           // not a hex digit
      "~%F0%9F%8E%89.md",                        // one name: no key
      "~home%2F%FF%F0%9F%8E%89.md",              // not UTF-8
      "~home%2Fu%2F" + utf8_of(0x1F389) + ".md"  // a refused character left as it is
  };
  for (const std::string& name : names) {
    EXPECT_EQ(key_of_fossil_name(name), name) << escaped(name);
  }
}

TEST(FossilNameText, AnEscapedNameLongerThanAFileNameIsRefusedNamingTheDocument) {
  const std::string emoji = utf8_of(0x1F389);  // 12 bytes once escaped
  // "~h%2F" + 20 escaped emoji + 10 ASCII = 255 bytes: the longest name.
  const std::string fits = "h/" + [&] {
    std::string s;
    for (int i = 0; i < 20; ++i) s += emoji;
    return s;
  }() + "0123456789";
  // The limit applies to the whole escaped key, which is a single name, not to its last component.
  ASSERT_EQ(fossil_name(fits).size(), 255u);
  EXPECT_TRUE(storable_fossil_name(fits));

  // One more accepted byte makes the escaped name 256 bytes long, one past the limit.
  const std::string longer = fits + "x";
  auto refused = storable_fossil_name(longer);
  ASSERT_FALSE(refused);
  // The message puts '/' before the key, so it shows the document's absolute path.
  EXPECT_EQ(refused.error().render(),
            "路径含 fossil 不支持的字符,转义后超过 255 字节,无法记录:/" + longer);
  // A key Fossil accepts is never refused for its length: its names are
  // folders and files of their own.
  EXPECT_TRUE(storable_fossil_name("h/" + std::string(400, 'a')));
}

// ---- Through the real Fossil ----

class NoPicker : public VersionPicker {
 public:
  // Any request to choose among versions is answered as cancelled; the restore below names its
  // version itself.
  Result<PickOutcome> pick(const std::string&, const std::vector<std::string>&) override {
    return PickOutcome::cancelled();
  }
};

// Records real documents with refused names in a VaultFixture vault and reads them back through
// the Fossil checkout and repository.
class RefusedNamesInTheVault : public test::VaultFixture {
 protected:
  void record(const fs::path& doc, const std::string& text) {
    // Both a failed call and a successful call that recorded nothing fail the test, and the
    // message tells which.
    auto rec = write_and_record(doc, text);
    ASSERT_TRUE(rec && *rec) << escaped(doc.string()) << ": "
                             << (rec ? "nothing recorded" : rec.error().render());
  }

  std::string cat(const std::string& key, const std::string& uuid) {
    // fossil_cat is handed the native path of the key, not its escaped name, so no name
    // translation happens here.
    auto bytes = fossil_cat(paths_.checkout, key_to_native_path(key), uuid);
    EXPECT_TRUE(bytes) << bytes.error().render();
    return bytes ? *bytes : "";
  }

  // The names the repository holds.
  std::set<std::string> fossil_names() {
    // The query's output is split on newlines, one name per line, into a set.
    auto rows = fossil_sql(paths_.checkout, "SELECT name FROM filename");
    EXPECT_TRUE(rows) << rows.error().render();
    std::set<std::string> names;
    std::istringstream lines(rows ? *rows : "");
    for (std::string line; std::getline(lines, line);) names.insert(line);
    return names;
  }
};

TEST_F(RefusedNamesInTheVault, EachRefusedRangeIsRecordedListedAndReadBack) {
  // One name for each refused range, plus one mixing '%', '~' and a refused character; the plain
  // name added after them must be stored as its own key.
  const std::vector<std::string> refused = {"🎉 party.md",
                                            utf8_of(0xE000) + ".md",
                                            utf8_of(0xF8FF) + ".md",
                                            utf8_of(0xFDD0) + ".md",
                                            utf8_of(0xFDEF) + ".md",
                                            utf8_of(0xFFFE) + ".md",
                                            utf8_of(0xFFFF) + ".md",
                                            utf8_of(0x20000) + ".txt",
                                            "50% ~x🎉.md"};
  std::vector<fs::path> docs;
  for (const std::string& name : refused) docs.push_back(docs_ / name);
  docs.push_back(docs_ / "plain 笔记.md");

  // Each document gets two versions, so history, cat and line counts are checked for both.
  for (const fs::path& doc : docs) {
    record(doc, "one\n");
    record(doc, "one\ntwo\n");
  }

  std::set<std::string> keys;
  std::set<std::string> expected_names;
  for (const fs::path& doc : docs) {
    const std::string key = key_of(doc);
    SCOPED_TRACE(escaped(key));
    keys.insert(key);
    expected_names.insert(fossil_name(key));
    // Stored and read under its Fossil name, with the real key in the
    // comment.
    const auto rows = history(key);
    // history lists newest first: rows[0] holds the second text and rows[1] the first.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].comment, checkin_comment("manual", key, std::nullopt));
    EXPECT_EQ(cat(key, rows[1].uuid), "one\n");
    EXPECT_EQ(cat(key, rows[0].uuid), "one\ntwo\n");
    // The checkout copy sits at the shadow path of the real key and holds the latest text.
    EXPECT_EQ(read_text(shadow_path(paths_, key)), "one\ntwo\n");
    auto managed = checkout_manages(paths_, key);
    ASSERT_TRUE(managed) << managed.error().render();
    EXPECT_TRUE(*managed);
    auto repo = RepositoryDb::open(paths_);
    ASSERT_TRUE(repo) << repo.error().render();
    auto newest = repo->newest_version_time(key);
    ASSERT_TRUE(newest) << newest.error().render();
    EXPECT_TRUE(newest->has_value());

    // The cache lists the real key, with line counts read through the name.
    auto versions = index_versions_of(paths_, key);
    ASSERT_TRUE(versions) << versions.error().render();
    ASSERT_EQ(versions->size(), 2u);
    // Each version added one line: 'one' to an empty file, then 'two' after it.
    EXPECT_EQ((*versions)[0].added, 1u);
    EXPECT_EQ((*versions)[1].added, 1u);
  }
  // Exactly one escaped name per document and nothing else, so no document was stored under two
  // names.
  EXPECT_EQ(fossil_names(), expected_names);
  EXPECT_TRUE(fossil_names().contains(key_of(docs_ / "plain 笔记.md")));

  auto files = list_file_rows(true);
  ASSERT_TRUE(files) << files.error().render();
  std::set<std::string> listed;
  for (const FileRow& row : *files) listed.insert(row.key);
  EXPECT_EQ(listed, keys);

  // The repository's own rows read the same keys.
  auto repo = RepositoryDb::open(paths_);
  ASSERT_TRUE(repo) << repo.error().render();
  auto all = repo->file_versions_since(-1, -1);
  ASSERT_TRUE(all) << all.error().render();
  std::set<std::string> read_back;
  for (const FileVersionRow& row : all->rows) read_back.insert(row.key);
  EXPECT_EQ(read_back, keys);
}

TEST_F(RefusedNamesInTheVault, RestoreBringsBackAnEarlierVersion) {
  const fs::path doc = docs_ / "🎉 party.md";
  // Two versions are recorded, then the file is edited without recording, so the restore has
  // unsaved text to keep.
  record(doc, "one\n");
  record(doc, "two\n");
  write_text(doc, "edited\n");
  std::ostringstream out;
  NoPicker picker;
  RestoreConsole console{out, out, picker, false};
  Status s = restore_file(paths_, doc, std::string("v1"), std::nullopt, console);
  ASSERT_TRUE(s) << s.error().render();
  EXPECT_EQ(read_text(doc), "one\n");
  const auto rows = history(key_of(doc));
  // The restore adds two versions, the edited text as a safety copy (rows[1]) and then the
  // restored first version (rows[0]), so history grows from 2 to 4.
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(split_comment(rows[1].comment).source, "ombrel-safety");
  EXPECT_EQ(cat(key_of(doc), rows[1].uuid), "edited\n");
  EXPECT_EQ(split_comment(rows[0].comment).source, "ombrel-restore");
  EXPECT_EQ(cat(key_of(doc), rows[0].uuid), "one\n");
  // The console output names the document by its real path, not its Fossil name.
  EXPECT_NE(out.str().find(doc.string()), std::string::npos) << out.str();
}

// Twenty emoji alone escape to 240 bytes, so with '~', the escaped folders of docs_ and '.md' the
// name passes 255 and nothing is recorded.
TEST_F(RefusedNamesInTheVault, ANameTooLongOnceEscapedFailsNamingTheDocument) {
  std::string name;
  for (int i = 0; i < 20; ++i) name += "🎉";
  const fs::path doc = docs_ / (name + ".md");
  write_text(doc, "x\n");
  auto rec = record_file(paths_, doc, "manual", std::nullopt);
  ASSERT_FALSE(rec);
  EXPECT_EQ(rec.error().render(),
            "路径含 fossil 不支持的字符,转义后超过 255 字节,无法记录:" + doc.string());
  EXPECT_TRUE(history(key_of(doc)).empty());
}

}  // namespace
}  // namespace tw
