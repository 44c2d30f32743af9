// The recorder's line count notes against the counts the version cache
// computes through Fossil, with the real Fossil and real SQLite files in an
// isolated vault.
#include "core/history/line_count_notes.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/history/index_cache.h"
#include "core/record/record.h"
#include "core/vault/vault_key.h"
#include "support/synced_index.h"
#include "support/test_support.h"
#include "support/vault_fixture.h"

namespace tw {
namespace {

using test::read_text;
using test::write_script;
using test::write_text;

using Counts = std::map<std::string, std::pair<int64_t, int64_t>>;  // by check-in id

// Fixture whose Fossil runs all pass through a logging wrapper, so a test can tell whether a sync
// read any version's text or took its counts from the recorder's notes.
class LineCountNotesTest : public test::VaultFixture {
 public:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(VaultFixture::SetUp());
    // A zero minimum interval lets the back-to-back records in each case each make a version,
    // which record() checks.
    write_text(paths_.config, "[record]\nmin_interval_sec = 0\n");
    // Every Fossil run is logged, then made by the real one.
    const fs::path script = sb_.root() / "fossil-wrapper";
    // The wrapper appends its whole argument line to log_ and then execs the real fossil with the
    // same arguments. A text read therefore leaves "content(" in the log.
    write_script(script, "printf '%s\\n' \"$*\" >>'" + log_.string() + "'\nexec fossil \"$@\"\n");
    sb_.env().set("TARNWICK_FOSSIL", script.string());
  }

  // Records `text` as docs/`name` and returns the key.
  std::string record(const std::string& name, const std::string& text) {
    const fs::path doc = docs_ / name;
    auto made = write_and_record(doc, text);
    // made holds an error on failure; *made is false when the record produced no new version. The
    // key is returned either way.
    EXPECT_TRUE(made) << made.error().render();
    EXPECT_TRUE(made && *made) << "no new version for " << test::escaped(text);
    return *vault_key(paths_, *abs_path(doc));
  }

  // The cache's counts of `key` after a sync, and whether that sync read any
  // version's text through Fossil.
  std::pair<Counts, bool> synced_counts(const std::string& key) {
    // Dropping the log first means only this sync's Fossil runs are inspected, not those left by
    // earlier records.
    fs::remove(log_);
    Counts out;
    auto db = test::synced_index(paths_);
    EXPECT_TRUE(db) << db.error().render();
    // On a failed sync the counts are empty and no read is reported, so the callers' comparisons
    // fail rather than crash.
    if (!db) return {out, false};
    auto versions = index_versions(*db, key);
    EXPECT_TRUE(versions) << versions.error().render();
    for (const IndexVersion& v : *versions) out[v.uuid] = {v.added, v.removed};
    const bool read_texts =
        fs::exists(log_) && read_text(log_).find("content(") != std::string::npos;
    return {out, read_texts};
  }

  // The counts as computed without notes: a new cache, every text read
  // through Fossil.
  Counts counts_the_old_way(const std::string& key) {
    // The notes are moved aside and the cache removed, so every version is counted afresh through
    // Fossil. They are put back afterwards for the steps that follow. If a sync has already taken
    // the notes, there is nothing to move.
    const fs::path aside = sb_.root() / "notes-aside";
    if (fs::exists(notes())) fs::rename(notes(), aside);
    remove_index_files(paths_.index);
    auto [counts, read_texts] = synced_counts(key);
    EXPECT_TRUE(read_texts);
    if (fs::exists(aside)) fs::rename(aside, notes());
    return counts;
  }

  fs::path notes() const { return line_count_notes_path(paths_); }

  // Public: the cases' steps reach it through the fixture.
  using VaultFixture::paths_;
  fs::path log_ = sb_.root() / "fossil.log";
};

// Ten edits cover counting edge cases: a missing final newline, CRLF, NUL and high bytes, and an
// empty file. Notes for all of them must match Fossil's counts without a single text read.
TEST_F(LineCountNotesTest, NotesEqualTheCountsReadThroughFossilAndSpareTheReads) {
  struct Edit {
    const char* what;
    std::string text;
  };
  const std::vector<Edit> edits = {
      {"first version", "one\ntwo\n"},
      {"lines added", "one\ntwo\nthree\nfour\n"},
      {"lines removed", "one\nfour\n"},
      {"a line changed", "one\nFOUR\n"},
      {"no newline at the end", "one\nFOUR"},
      {"the newline back", "one\nFOUR\n"},
      {"CRLF line ends", "one\r\nFOUR\r\n"},
      {"binary-ish bytes", std::string("\0\x01\xff\xfe\n\x80 abc\nFOUR\r\n", 17)},
      {"empty file", ""},
      {"text after the empty file", "again\nand again\n"},
  };
  std::string key;
  std::vector<std::string> whats;
  for (const Edit& e : edits) {
    key = record("a.md", e.text);
    whats.push_back(e.what);
  }
  // Read before the sync, because a sync that takes the notes also deletes the file.
  const LineCountNotes left = read_line_count_notes(notes()).notes;
  const auto [with_notes, read_texts] = synced_counts(key);
  EXPECT_FALSE(read_texts) << read_text(log_);
  // Taken and stored, the notes are gone.
  EXPECT_FALSE(fs::exists(notes()));
  const Counts old_way = counts_the_old_way(key);
  // Each edit must make a distinct check-in, so the map holds one entry per edit.
  ASSERT_EQ(old_way.size(), edits.size());
  EXPECT_EQ(with_notes, old_way);
  // Each stored note, not only the synced cache, matches the Fossil count of its version.
  for (const auto& [uuid, counts] : old_way) {
    const auto note = left.find({key, uuid});
    ASSERT_NE(note, left.end()) << uuid;
    EXPECT_EQ(std::pair(static_cast<int64_t>(note->second.added),
                        static_cast<int64_t>(note->second.removed)),
              counts)
        << uuid;
  }
}

TEST_F(LineCountNotesTest, ANoteThatCannotBeTrustedIsNotTakenAndTheCountsStayRight) {
  std::string large;
  while (large.size() <= (1u << 20)) large += "a line of a large text\n";
  struct Case {
    const char* what;
    std::function<void(LineCountNotesTest&, const std::string& key)> before_last;
    std::string last_text;
    bool note_left;
  };
  // In the cases, note_left says whether the last record still wrote a note. Whether it did or
  // not, the sync must fall back to reading texts through Fossil.
  const std::vector<Case> cases = {
      {"a failed pass left other text in the shadow copy",
       [](LineCountNotesTest& t, const std::string& key) {
         write_text(shadow_path(t.paths_, key), "never\ncommitted\n");
       },
       "one\n2\nthree\nfour\n", false},
      // Its note says "first", which the second version is not.
      {"the hash cache lost the document's entry",
       [](LineCountNotesTest& t, const std::string&) { fs::remove(t.paths_.hashcache); },
       "one\n2\nthree\nfour\n", true},
      {"a text larger than is counted while recording", nullptr, large, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own document, doc-0.md to doc-2.md, derived from the case's index, so
    // notes from earlier cases never share its key.
    const std::string name = "doc-" + std::to_string(&c - cases.data()) + ".md";
    const std::string key = record(name, "one\ntwo\nthree\n");
    if (c.before_last) c.before_last(*this, key);
    record(name, c.last_text);
    size_t for_key = 0;
    for (const auto& [pair, note] : read_line_count_notes(notes()).notes) {
      for_key += pair.first == key ? 1 : 0;
    }
    // The first record always leaves one note; 2 means the last version got a note too.
    EXPECT_EQ(for_key, c.note_left ? 2u : 1u);

    const auto [with_notes, read_texts] = synced_counts(key);
    EXPECT_TRUE(read_texts);
    const Counts old_way = counts_the_old_way(key);
    EXPECT_EQ(with_notes, old_way);
    EXPECT_EQ(old_way.size(), 2u);
  }
}

TEST_F(LineCountNotesTest, ANoteIsTakenOnlyWhereItSaysTheVersionStands) {
  const std::string key = record("a.md", "one\n");
  // Right after the first record the notes file holds a single entry, so begin() is that version's
  // note.
  const std::string oldest = read_line_count_notes(notes()).notes.begin()->first.second;
  record("a.md", "one\ntwo\n");
  const Counts truth = counts_the_old_way(key);
  ASSERT_EQ(truth.size(), 2u);
  std::string newest;
  for (const auto& [uuid, counts] : truth) {
    if (uuid != oldest) newest = uuid;
  }
  using Pair = std::pair<int64_t, int64_t>;
  struct Case {
    const char* what;
    std::string planted;
    bool read_texts;
    Counts expected;
  };
  // The second case plants counts that no text supports (7/7, 9/9). It expects them back with no
  // reads: a note whose kind fits the version's place and whose key matches is used without
  // checking it against the text.
  const std::vector<Case> cases = {
      {"each in the other's place",
       oldest + " next 9 9 " + key + "\n" + newest + " first 7 7 " + key + "\n", true, truth},
      {"each in its place, whatever it says",
       oldest + " first 7 7 " + key + "\n" + newest + " next 9 9 " + key + "\n", false,
       Counts{{oldest, Pair{7, 7}}, {newest, Pair{9, 9}}}},
      {"another document's",
       oldest + " first 7 7 other/key.md\n" + newest + " next 9 9 other/key.md\n", true, truth},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // With the cache removed, every version must be counted again, from the planted notes or
    // through Fossil.
    remove_index_files(paths_.index);
    write_text(notes(), c.planted);
    const auto [counts, read_texts] = synced_counts(key);
    EXPECT_EQ(read_texts, c.read_texts);
    EXPECT_EQ(counts, c.expected);
  }
}

// A note line holds an id, a kind (first or next), the added and removed counts, and the key as
// the rest of the line, so a key may contain blanks. A bad field drops only its own line.
TEST(LineCountNotesFile, DamagedAndUnfinishedLinesAreSkipped) {
  test::TempDir dir;
  const std::string id(64, 'a');
  const std::string sha1_id(40, 'b');
  write_text(dir / "notes",
             id + " next 3 1 a/b c.md\n" +                      // a key holding a blank
                 "garbage line\n" +                             // no fields
                 id.substr(1) + " next 1 1 x/y.md\n" +          // an id too short
                 std::string(64, 'A') + " next 1 1 x/y.md\n" +  // upper case
                 id + " later 1 1 x/y.md\n" +                   // unknown kind
                 id + " next -1 1 x/y.md\n" +                   // a negative count
                 id + " next 1 1\n" +                           // no key
                 sha1_id + " first 2 0 x/y.md\n" +              // an older id form
                 id + " next 5 5 x/z.md");                      // unfinished: no line end
  const LineCountNotes notes = read_line_count_notes(dir / "notes").notes;
  // Of the nine lines, only the key with a blank and the 40-character id are kept. The kind
  // "first" maps to true and "next" to false.
  const LineCountNotes expected = {
      {{"a/b c.md", id}, LineCountNote{false, 3, 1}},
      {{"x/y.md", sha1_id}, LineCountNote{true, 2, 0}},
  };
  EXPECT_EQ(notes, expected);
  // A missing notes file reads as no notes, not as an error.
  EXPECT_TRUE(read_line_count_notes(dir / "missing").notes.empty());
}

}  // namespace
}  // namespace tw
