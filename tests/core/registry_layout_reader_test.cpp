#include "core/registry_layout_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace tw {
namespace {

using namespace std::string_literals;

RegEntry full(std::string path, bool deleted, uint32_t missing, std::optional<int64_t> seen) {
  RegEntry e = RegEntry::full(std::move(path));
  e.deleted = deleted;
  e.missing = missing;
  e.last_seen = seen;
  return e;
}

// Whatever the writer writes is read back by the one-pass reader, escapes
// and all, and gives the entries that were written.
TEST(RegistryLayoutReaderTest, ReadsBackWhatTheWriterWrites) {
  const std::vector<std::vector<RegEntry>> lists = {
      {},
      {RegEntry::plain("/a")},
      {full("/home/u/笔记.md", true, 4294967295u, INT64_MAX), RegEntry::plain("/p"),
       full("/x", false, 0, std::nullopt), full("/y", false, 7, 0)},
      {RegEntry::plain("/q\"uote\\back\nline\ttab\x01\x1f\x7f"),
       full("/ctl\b\f\r/\u00e9", false, 1, 1700000000)},
  };
  test::TempDir dir;
  const VaultPaths paths = vault_paths(dir.path());
  for (const auto& entries : lists) {
    ASSERT_TRUE(save_registry(paths, entries));
    const std::string text = test::read_text(paths.registry);
    SCOPED_TRACE(test::escaped(text));
    auto read = read_registry_layout(text);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, entries);
    // A line break at the end is the same list.
    auto with_newline = read_registry_layout(text + "\n");
    ASSERT_TRUE(with_newline);
    EXPECT_EQ(*with_newline, entries);
  }
}

// Any other form is left to the general readers, which accept or refuse it
// and say why.
TEST(RegistryLayoutReaderTest, AnyOtherFormIsLeftToTheGeneralReaders) {
  const std::string entry =
      "{\n    \"path\": \"/f\",\n    \"deleted\": false,\n    \"missing\": 1,\n"
      "    \"last_seen\": null\n  }";
  ASSERT_TRUE(read_registry_layout("[\n  " + entry + "\n]"));
  const std::vector<std::string> texts = {
      ""s,
      "[]x"s,
      "[] \n"s,
      "[\n  " + entry + "\n]\n\n",
      "[\n  " + entry + ",\n]",
      "[\n  " + entry,
      "[\n   " + entry + "\n]",
      "[" + entry + "]",
      R"([{"path":"/f"}])"s,
      "[\n  {\n    \"path\": \"/f\",\n    \"deleted\": true,\n    \"missing\": 1,\n"
      "    \"last_seen\": -5\n  }\n]",
      "[\n  {\n    \"path\": \"/f\",\n    \"deleted\": false,\n    \"missing\": 4294967296,\n"
      "    \"last_seen\": null\n  }\n]",
      "[\n  {\n    \"path\": \"/f\",\n    \"deleted\": false,\n    \"missing\": 01,\n"
      "    \"last_seen\": null\n  }\n]",
      "[\n  {\n    \"path\": \"/f\",\n    \"deleted\": false,\n    \"missing\": 1,\n"
      "    \"last_seen\": 9223372036854775808\n  }\n]",
      "[\n  {\n    \"path\": \"/f\",\n    \"missing\": 1,\n    \"deleted\": false,\n"
      "    \"last_seen\": null\n  }\n]",
      "[\n  \"/\\u0041\"\n]",        // an escape the writer never makes
      "[\n  \"/\\/\"\n]",            // likewise
      "[\n  \"/\xff\"\n]",           // not UTF-8
      "[\n  \"/a\x01\"\n]",          // a raw control character
      "\xEF\xBB\xBF[\n  \"/a\"\n]",  // a byte-order mark
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(test::escaped(text));
    EXPECT_FALSE(read_registry_layout(text));
  }
}

}  // namespace
}  // namespace tw
