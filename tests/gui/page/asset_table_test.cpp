// Serving the embedded front-end: lookup keys, the fallback to the page,
// damaged entries, content types.
#include "app/page/asset_table.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <vector>

namespace tw::gui {
namespace {

// Brotli-compresses `bytes` at quality 5 for the fixture's stored entries. The buffer starts at
// the encoder's worst-case bound plus 64 spare bytes, and `size` goes in as its capacity and comes
// back as the bytes written, so the string is cut to the real stream. A failed encode fails the
// test but still returns the buffer.
std::string compressed(const std::string& bytes) {
  size_t size = BrotliEncoderMaxCompressedSize(bytes.size()) + 64;
  std::string out(size, '\0');
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                                    reinterpret_cast<const uint8_t*>(bytes.data()), &size,
                                    reinterpret_cast<uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

const std::string kPage = "<!doctype html>\n<html><body><div id=\"root\"></div></body></html>\n";
const std::string kScript = "console.log('<html>');\n";
const std::string kFont = std::string("\x00\x01\x00\x00", 4) + "font tables";

class AssetTableTest : public ::testing::Test {
 protected:
  // `stored_` owns the compressed bytes and `entries_` only points into them, so `stored_` must be
  // filled first and never change afterwards. Index i of `stored_` pairs with `paths[i]`. Index 5
  // is plain text, which models a damaged entry.
  AssetTableTest()
      : stored_{compressed(kPage),    compressed(kScript), compressed(kFont), compressed("a{}"),
                compressed("<svg/>"), "not brotli at all", compressed("{}")} {
    const char* paths[] = {"/index.html",     "/assets/index-1.js", "/assets/codicon.ttf",
                           "/assets/x.css",   "/logo.svg",          "/assets/broken.js",
                           "/docs/index.html"};
    for (size_t i = 0; i < stored_.size(); ++i) {
      entries_.push_back(AssetEntry{
          paths[i], reinterpret_cast<const unsigned char*>(stored_[i].data()), stored_[i].size()});
    }
  }
  // Returns an empty ServedAsset after a failed lookup, so the remaining cases still run and
  // report their own mismatches.
  ServedAsset get(std::string_view path) {
    auto served = resolve_asset(entries_, path);
    EXPECT_TRUE(served) << path;
    return served ? *served : ServedAsset{};
  }

  std::vector<std::string> stored_;
  std::vector<AssetEntry> entries_;
};

TEST_F(AssetTableTest, FilesAreFoundByExactPathWithTheirTypes) {
  struct Case {
    const char* request;
    const std::string* bytes;
    const char* type;
  };
  // A query, a fragment, a percent escape, doubled slashes and backslashes all reduce to the same
  // key as the plain path. A path with `..` is looked up as written and, not being found, gets the
  // page.
  const Case cases[] = {
      {"", &kPage, "text/html"},
      {"/", &kPage, "text/html"},
      {"/index.html", &kPage, "text/html"},
      {"/assets/index-1.js", &kScript, "text/javascript"},
      {"/assets/index-1.js?v=1", &kScript, "text/javascript"},
      {"/assets/index-1.js#x", &kScript, "text/javascript"},
      {"/assets/index%2D1.js", &kScript, "text/javascript"},
      {"//assets\\index-1.js", &kScript, "text/javascript"},
      {"/assets/codicon.ttf", &kFont, "application/font-sfnt"},
      // Not in the table: the page, typed by what it is.
      {"/settings", &kPage, "text/html"},
      {"/assets/missing.js", &kPage, "text/html"},
      {"/assets/../../etc/passwd", &kPage, "text/html"},
      // A damaged entry counts as missing.
      {"/assets/broken.js", &kPage, "text/html"},
  };
  for (const Case& c : cases) {
    const ServedAsset served = get(c.request);
    EXPECT_EQ(served.bytes, *c.bytes) << c.request;
    EXPECT_EQ(served.content_type, c.type) << c.request;
  }
  // The content type comes from the extension of the matched path.
  EXPECT_EQ(get("/assets/x.css").content_type, "text/css");
  EXPECT_EQ(get("/logo.svg").content_type, "image/svg+xml");
  // "docs" finds "docs/index.html".
  EXPECT_EQ(get("/docs").bytes, "{}");
}

TEST_F(AssetTableTest, LookupKeys) {
  // An empty path or a bare slash means the page. Runs of slashes and backslashes collapse to one
  // slash, and a trailing one is dropped. Dot segments are kept, and everything from `?` or `#` on
  // is cut. A valid escape is decoded, `%ZZ` stays as written, and a byte that is not valid UTF-8
  // is replaced as shown.
  EXPECT_EQ(asset_lookup_key(""), "/index.html");
  EXPECT_EQ(asset_lookup_key("/"), "/index.html");
  EXPECT_EQ(asset_lookup_key("/a//b\\c/"), "/a/b/c");
  EXPECT_EQ(asset_lookup_key("/a/./../b?x=/y#z"), "/a/./../b");
  EXPECT_EQ(asset_lookup_key("/%E6%96%87%ZZ%ff"), "/文%ZZ\xEF\xBF\xBD");
}

// The fallback needs a readable page. If the only entry is damaged, or the table is empty,
// resolve_asset returns nothing rather than an empty asset.
TEST(AssetTable, WithoutThePageNothingIsServed) {
  const std::string broken = "xx";
  const AssetEntry entries[] = {
      {"/index.html", reinterpret_cast<const unsigned char*>(broken.data()), broken.size()}};
  EXPECT_FALSE(resolve_asset(entries, "/index.html"));
  EXPECT_FALSE(resolve_asset(AssetTable(), "/"));
}

TEST(AssetTable, BrotliRoundTripOfALargeFile) {
  std::string big;
  // About 3 MB of input, enough to need more than one output pass from the decoder.
  for (int i = 0; big.size() < 3'000'000; ++i) big += "line " + std::to_string(i) + "\n";
  const std::string packed = compressed(big);
  auto back = brotli_decode(reinterpret_cast<const unsigned char*>(packed.data()), packed.size());
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, big);
  // Half of a valid stream must be refused as a whole, never returned as a partial text.
  auto cut =
      brotli_decode(reinterpret_cast<const unsigned char*>(packed.data()), packed.size() / 2);
  EXPECT_FALSE(cut);
}

}  // namespace
}  // namespace tw::gui
