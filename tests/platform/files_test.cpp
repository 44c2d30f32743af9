// Reading files as the core does: whole, regular files only, and the span of
// one entry in a large file.
#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "support/test_support.h"

namespace tw::platform {
namespace {

using test::TempDir;
using test::write_text;

TEST(Files, ReadingALargeFileGivesItWhole) {
  TempDir dir;
  std::string big;
  for (int i = 0; i < 200000; ++i) big += std::to_string(i) + "\n";
  write_text(dir / "big", big);
  auto read = read_file(dir / "big");
  ASSERT_TRUE(read) << read.error().render();
  EXPECT_EQ(*read, big);
  auto prefix = read_file_prefix(dir / "big", 1000);
  ASSERT_TRUE(prefix);
  EXPECT_EQ(*prefix, big.substr(0, 1000));
}

TEST(Files, AFifoIsRefusedWithoutBlocking) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "p").c_str(), 0600), 0);
  auto read = read_file(dir / "p");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().render(), "不是普通文件");
}

TEST(Files, FindSpanFindsAnEntryWhereverTheReadChunksCut) {
  TempDir dir;
  const std::string head = "\n  \"key\": {";
  const std::string entry = head + "\n    \"size\": 1\n  }";
  // Around the 256 KiB chunk size, and the start marker cut at each place.
  for (size_t before : {size_t{0}, size_t{100}, size_t{262144 - 5}, size_t{262144 - 1},
                        size_t{262144}, size_t{262144 * 3 + 7}}) {
    SCOPED_TRACE(before);
    const std::string text = "{" + std::string(before, 'x') + entry + ",\n  \"other\": {\n  }\n}";
    write_text(dir / "f", text);
    auto span = find_span(dir / "f", head, "\n  }");
    ASSERT_TRUE(span) << span.error().render();
    ASSERT_TRUE(span->has_value());
    EXPECT_EQ(**span, entry);
  }
  auto missing = find_span(dir / "f", "\n  \"nope\": {", "\n  }");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->has_value());
  auto no_file = find_span(dir / "none", head, "\n  }");
  ASSERT_TRUE(no_file);
  EXPECT_FALSE(no_file->has_value());
}

}  // namespace
}  // namespace tw::platform
