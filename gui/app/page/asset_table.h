// The embedded front-end: every file of its build output, brotli-compressed
// at build time, looked up by path and decoded afresh for each request.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tw::gui {

// One embedded file: its path ("/index.html", "/assets/x.js") and its bytes
// as one brotli stream.
struct AssetEntry {
  std::string_view path;
  const unsigned char* data = nullptr;
  size_t size = 0;
};

using AssetTable = std::span<const AssetEntry>;

struct ServedAsset {
  std::string bytes;
  std::string content_type;
};

// The file a request path stands for: the path itself, then with ".html",
// then with "/index.html", then the page "/index.html", the first that is
// in the table and decodes. Fails only when not even the page does.
Result<ServedAsset> resolve_asset(AssetTable table, std::string_view request_path);

// The table key of a request path: up to "?" or "#", one trailing "/" off,
// percent-decoded, split at "/" and "\" without empty parts, joined behind a
// leading "/"; the empty path is "/index.html".
std::string asset_lookup_key(std::string_view request_path);

// The content type of `bytes` served for `request_path`: the signature of
// the bytes when it names one (not for ".svg"), else the path's extension
// ("text/html" for one not known).
std::string asset_content_type(std::string_view request_path, std::string_view bytes);

// The bytes of one brotli stream.
Result<std::string> brotli_decode(const unsigned char* data, size_t size);

}  // namespace tw::gui
