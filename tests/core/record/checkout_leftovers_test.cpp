// What the checkout keeps of documents that are gone, met by a recording
// with the real Fossil: a folder where a document's copy goes, a copy where
// a folder goes, an add whose commit never came.
#include "core/record/checkout_leftovers.h"

#include <gtest/gtest.h>

#include "core/fossil/checkout_files.h"
#include "core/fossil/fossil_commands.h"
#include "core/fossil/fossil_queries.h"
#include "core/record/record.h"
#include "core/vault/vault_key.h"
#include "support/test_support.h"
#include "support/vault_fixture.h"

namespace tw {
namespace {

using test::write_text;

class CheckoutLeftoversTest : public test::VaultFixture {
 protected:
  // How many versions the repository holds of `p`.
  size_t versions(const fs::path& p) { return history(key_of(p)).size(); }

  bool record(const fs::path& p) {
    auto done = record_file(paths_, p, "manual", std::nullopt);
    EXPECT_TRUE(done) << done.error().render();
    return done && *done;
  }

  // The checkout's files, as Fossil names them, with what is pending.
  std::vector<std::string> checkout_state() {
    std::vector<std::string> out;
    auto all = checkout_entries_below(paths_, key_of(docs_));
    EXPECT_TRUE(all) << all.error().render();
    for (const CheckoutEntry& e : all ? *all : std::vector<CheckoutEntry>{}) {
      out.push_back(e.name.substr(key_of(docs_).size() + 1) + (e.committed ? "" : " added") +
                    (e.removed ? " removed" : ""));
    }
    return out;
  }
};

TEST_F(CheckoutLeftoversTest, ADocumentInThePlaceOfAFolderIsRecordedAtItsFirstSave) {
  fs::create_directories(docs_ / "notes.md" / "sub");
  write_text(docs_ / "notes.md" / "inner.md", "inner\n");
  write_text(docs_ / "notes.md" / "sub" / "deep.md", "deep\n");
  ASSERT_TRUE(record(docs_ / "notes.md" / "inner.md"));
  ASSERT_TRUE(record(docs_ / "notes.md" / "sub" / "deep.md"));

  fs::remove_all(docs_ / "notes.md");
  write_text(docs_ / "notes.md", "text\n");
  EXPECT_TRUE(record(docs_ / "notes.md"));

  EXPECT_EQ(versions(docs_ / "notes.md"), 1u);
  // The documents that were below keep their versions.
  EXPECT_EQ(versions(docs_ / "notes.md" / "inner.md"), 1u);
  EXPECT_EQ(versions(docs_ / "notes.md" / "sub" / "deep.md"), 1u);
  EXPECT_EQ(checkout_state(), std::vector<std::string>{"notes.md"});
  EXPECT_TRUE(fs::is_regular_file(shadow_path(paths_, key_of(docs_ / "notes.md"))));
}

TEST_F(CheckoutLeftoversTest, AFolderInThePlaceOfADocumentIsRecordedAtItsFirstSave) {
  write_text(docs_ / "notes.md", "text\n");
  ASSERT_TRUE(record(docs_ / "notes.md"));

  fs::remove(docs_ / "notes.md");
  fs::create_directories(docs_ / "notes.md");
  write_text(docs_ / "notes.md" / "inner.md", "inner\n");
  EXPECT_TRUE(record(docs_ / "notes.md" / "inner.md"));

  EXPECT_EQ(versions(docs_ / "notes.md" / "inner.md"), 1u);
  EXPECT_EQ(versions(docs_ / "notes.md"), 1u);
  EXPECT_EQ(checkout_state(), std::vector<std::string>{"notes.md/inner.md"});

  // And back again.
  fs::remove_all(docs_ / "notes.md");
  write_text(docs_ / "notes.md", "text again\n");
  EXPECT_TRUE(record(docs_ / "notes.md"));
  EXPECT_EQ(versions(docs_ / "notes.md"), 2u);
  EXPECT_EQ(checkout_state(), std::vector<std::string>{"notes.md"});
}

TEST_F(CheckoutLeftoversTest, AnEmptyFolderLeftInThePlaceIsRemoved) {
  fs::create_directories(shadow_path(paths_, key_of(docs_ / "notes.md")) / "empty");
  write_text(docs_ / "notes.md", "text\n");
  EXPECT_TRUE(record(docs_ / "notes.md"));
  EXPECT_EQ(versions(docs_ / "notes.md"), 1u);
}

// A writer killed between Fossil's add and its commit leaves the add behind.
class PendingAddTest : public CheckoutLeftoversTest {
 protected:
  void leave_pending_add(const fs::path& doc, const std::string& text) {
    const std::string key = key_of(doc);
    fs::create_directories(shadow_path(paths_, key).parent_path());
    write_text(shadow_path(paths_, key), text);
    auto added = fossil_add(paths_.checkout, key_to_native_path(key));
    ASSERT_TRUE(added) << added.error().render();
  }
};

TEST_F(PendingAddTest, RecordsOfUnchangedDocumentsStillSucceed) {
  write_text(docs_ / "a.md", "a\n");
  ASSERT_TRUE(record(docs_ / "a.md"));
  leave_pending_add(docs_ / "b.md", "b\n");
  write_text(docs_ / "b.md", "b\n");

  // Fossil compares the content: the hash cache cannot end it early.
  auto again = record_file(paths_, docs_ / "a.md", "manual", std::nullopt, RecordShortcut::skipped);
  ASSERT_TRUE(again) << again.error().render();
  EXPECT_FALSE(*again);
  // The pending document is still on disk: its add stays for its own record.
  EXPECT_EQ(checkout_state(), (std::vector<std::string>{"a.md", "b.md added"}));
  EXPECT_TRUE(record(docs_ / "b.md"));
  EXPECT_EQ(checkout_state(), (std::vector<std::string>{"a.md", "b.md"}));
}

TEST_F(PendingAddTest, AnAddBelowAFolderInThePlaceOfADocumentIsUndone) {
  leave_pending_add(docs_ / "notes.md" / "inner.md", "inner\n");
  write_text(docs_ / "notes.md", "text\n");
  EXPECT_TRUE(record(docs_ / "notes.md"));
  EXPECT_EQ(checkout_state(), std::vector<std::string>{"notes.md"});
  // Never committed, so nothing of it was stored.
  EXPECT_EQ(versions(docs_ / "notes.md" / "inner.md"), 0u);
}

TEST_F(PendingAddTest, TheAddOfADocumentThatIsGoneIsUndone) {
  write_text(docs_ / "a.md", "a\n");
  ASSERT_TRUE(record(docs_ / "a.md"));
  leave_pending_add(docs_ / "gone.md", "gone\n");

  for (int i = 0; i < 2; ++i) {
    auto again =
        record_file(paths_, docs_ / "a.md", "manual", std::nullopt, RecordShortcut::skipped);
    ASSERT_TRUE(again) << again.error().render();
    EXPECT_FALSE(*again);
  }
  EXPECT_EQ(checkout_state(), std::vector<std::string>{"a.md"});
  EXPECT_FALSE(fs::exists(shadow_path(paths_, key_of(docs_ / "gone.md"))));
}

}  // namespace
}  // namespace tw
