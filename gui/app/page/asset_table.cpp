/*
 * Turns a request path into an embedded front-end file. `asset_lookup_key` normalises the path,
 * and `resolve_asset` tries it with fallbacks through a linear table scan. `brotli_decode`
 * inflates the entry, and `asset_content_type` picks the type from byte signatures, then from the
 * extension. Nothing is cached, so each request decodes again.
 */
#include "app/page/asset_table.h"

#include <brotli/decode.h>

#include <array>
#include <utility>

#include "base/ascii_text.h"
#include "base/hex.h"
#include "base/utf8.h"

namespace tw::gui {
namespace {

// Only a "%" followed by two hex digits becomes a byte, so "%4" at the end or "%zz" stays literal.
// Decoded bytes that are not UTF-8 become U+FFFD.
std::string percent_decoded(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && is_hex_digit(s[i + 1]) && is_hex_digit(s[i + 2])) {
      // Both digits were checked above, so this decode cannot fail.
      out += decode_hex(s.substr(i + 1, 2)).value();
      i += 2;
    } else {
      out += s[i];
    }
  }
  return lossy_utf8(out);
}

// An HTML document by its first tag, after leading white space.
bool looks_like_html(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\n' ||
                              bytes[i] == '\r' || bytes[i] == '\f')) {
    ++i;
  }
  const std::string_view rest = bytes.substr(i);
  for (std::string_view tag : {"<!doctype html", "<html", "<head", "<body", "<script", "<!--",
                               "<iframe", "<title", "<div", "<style"}) {
    if (!starts_with_ascii_nocase(rest, tag)) continue;
    if (tag == "<!--") return true;
    const size_t after = tag.size();
    // A tag counts only when a space or ">" follows it, so "<divider>" is not HTML. A tag at the
    // very end of the bytes is not HTML either.
    if (after < rest.size() && (rest[after] == ' ' || rest[after] == '>')) return true;
  }
  return false;
}

std::string_view sniffed_type(std::string_view bytes) {
  struct Signature {
    std::string_view magic;
    std::string_view type;
  };
  // Prefixes are compared in order, and the first match wins. Magics with NUL bytes need explicit
  // lengths, because a plain literal would stop at the first zero.
  static constexpr std::array kSignatures = {
      Signature{std::string_view("\x00\x01\x00\x00", 4), "application/font-sfnt"},
      Signature{"OTTO", "application/font-sfnt"},
      Signature{"wOFF", "application/font-woff"},
      Signature{"wOF2", "font/woff2"},
      Signature{"\x89PNG\r\n\x1a\n", "image/png"},
      Signature{"GIF87a", "image/gif"},
      Signature{"GIF89a", "image/gif"},
      Signature{"\xFF\xD8\xFF", "image/jpeg"},
      Signature{std::string_view("\x00\x00\x01\x00", 4), "image/x-icon"},
      Signature{"%PDF-", "application/pdf"},
  };
  for (const Signature& s : kSignatures) {
    if (bytes.starts_with(s.magic)) return s.type;
  }
  if (looks_like_html(bytes)) return "text/html";
  // An empty view means no signature matched.
  return {};
}

std::string_view extension_type(std::string_view path) {
  const size_t dot = path.rfind('.');
  // The last dot anywhere in the path is used: "/assets/app.js" gives "js", while "/a.b/c" gives
  // "b/c" and "/readme" gives "", both unknown.
  const std::string_view ext = dot == std::string_view::npos ? "" : path.substr(dot + 1);
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kTypes = {{
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"css", "text/css"},
      {"html", "text/html"},
      {"json", "application/json"},
      {"map", "application/json"},
      {"svg", "image/svg+xml"},
      {"txt", "text/plain"},
      {"png", "image/png"},
      {"ico", "image/x-icon"},
      {"ttf", "application/font-sfnt"},
      {"woff", "application/font-woff"},
      {"woff2", "font/woff2"},
      {"wasm", "application/wasm"},
  }};
  for (const auto& [e, type] : kTypes) {
    if (e == ext) return type;
  }
  return "text/html";
}

// Linear scan with an exact byte comparison of the path.
const AssetEntry* find_entry(AssetTable table, std::string_view key) {
  for (const AssetEntry& e : table) {
    if (e.path == key) return &e;
  }
  return nullptr;
}

}  // namespace

// Example: "/docs//a%2Fb/?x=1" cuts to "/docs//a%2Fb/", loses the trailing slash, and decodes to
// "/docs//a/b". Its non-empty parts then join as "/docs/a/b".
std::string asset_lookup_key(std::string_view request_path) {
  const size_t cut = request_path.find_first_of("?#");
  std::string_view path = request_path.substr(0, cut);
  if (path.ends_with('/')) path.remove_suffix(1);
  const std::string decoded = percent_decoded(path);
  if (decoded.empty()) return "/index.html";
  std::string key;
  size_t start = 0;
  // Each round appends the part before the next "/" or "\"; the round with no separator left takes
  // the tail and ends.
  while (start <= decoded.size()) {
    const size_t sep = decoded.find_first_of("/\\", start);
    const size_t end = sep == std::string::npos ? decoded.size() : sep;
    if (end > start) {
      key += '/';
      key.append(decoded, start, end - start);
    }
    if (sep == std::string::npos) break;
    start = sep + 1;
  }
  // A path of separators only, such as "//", leaves no part and falls back to the page.
  return key.empty() ? "/index.html" : key;
}

std::string asset_content_type(std::string_view request_path, std::string_view bytes) {
  const std::string_view path = request_path.substr(0, request_path.find_first_of("?#"));
  // An SVG file starting with "<!--" would be sniffed as HTML, so ".svg" keeps its extension type.
  if (!path.ends_with(".svg")) {
    const std::string_view sniffed = sniffed_type(bytes);
    if (!sniffed.empty()) return std::string(sniffed);
  }
  return std::string(extension_type(path));
}

Result<std::string> brotli_decode(const unsigned char* data, size_t size) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return Error("brotli: out of memory");
  std::string out;
  // The output is at least as large as the input, so this reservation saves early regrowth.
  out.reserve(size);
  unsigned char buffer[4096];
  size_t available_in = size;
  const uint8_t* next_in = data;
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    size_t available_out = sizeof buffer;
    uint8_t* next_out = buffer;
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out,
                                           &next_out, nullptr);
    // Only the bytes produced this round are appended: 4096 minus what is left free.
    out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - available_out);
  }
  // Success also requires that all input was consumed, so trailing bytes after the stream fail.
  const bool done = result == BROTLI_DECODER_RESULT_SUCCESS && available_in == 0;
  const std::string reason = done ? "" : BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state));
  BrotliDecoderDestroyInstance(state);
  // An empty error text is reported as a truncated stream.
  if (!done) return Error("brotli: " + (reason.empty() ? std::string("truncated stream") : reason));
  return out;
}

Result<ServedAsset> resolve_asset(AssetTable table, std::string_view request_path) {
  const std::string key = asset_lookup_key(request_path);
  // Example: "/about" tries "/about", "/about.html", "/about/index.html", then "/index.html".
  const std::string candidates[] = {key, key + ".html", key + "/index.html", "/index.html"};
  Error last("页面资源缺失:/index.html");
  for (const std::string& candidate : candidates) {
    const AssetEntry* entry = find_entry(table, candidate);
    if (entry == nullptr) continue;
    auto bytes = brotli_decode(entry->data, entry->size);
    if (!bytes) {
      // A damaged entry counts as missing; the page is the last resort.
      last = std::move(bytes).error().context("解码 " + candidate + " 失败");
      continue;
    }
    // The type comes from the request path, not the matched candidate. "/about" served from
    // "/about.html" has no extension, so it is sniffed or falls to "text/html".
    std::string type = asset_content_type(request_path, *bytes);
    return ServedAsset{std::move(*bytes), std::move(type)};
  }
  return last;
}

}  // namespace tw::gui
