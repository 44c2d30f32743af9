#include "core/vault/fossil_name.h"

#include <fmt/format.h>

#include "base/hex.h"
#include "base/utf8.h"

namespace tw {
namespace {

constexpr char kEscapedMark = '~';

bool has_refused(std::string_view key) {
  for (size_t pos = 0; pos < key.size();) {
    if (!fossil_accepts(next_code_point(key, pos))) return true;
  }
  return false;
}

void append_escaped(std::string& out, std::string_view bytes) {
  for (unsigned char b : bytes) out += fmt::format("%{:02X}", b);
}

}  // namespace

bool fossil_accepts(char32_t cp) {
  if (cp >= 0x10000) return false;
  if (cp >= 0xE000 && cp <= 0xF8FF) return false;
  if (cp >= 0xFDD0 && cp <= 0xFDEF) return false;
  return cp != 0xFFFE && cp != 0xFFFF;
}

std::string fossil_name(std::string_view key) {
  if (!has_refused(key)) return std::string(key);
  std::string name(1, kEscapedMark);
  for (size_t pos = 0; pos < key.size();) {
    const size_t start = pos;
    const char32_t cp = next_code_point(key, pos);
    const std::string_view bytes = key.substr(start, pos - start);
    // "%" and "/" always, so that decoding is exact and the name stays one
    // component.
    if (!fossil_accepts(cp) || bytes == "%" || bytes == "/") {
      append_escaped(name, bytes);
    } else {
      name.append(bytes);
    }
  }
  return name;
}

Result<std::string> storable_fossil_name(std::string_view key) {
  std::string name = fossil_name(key);
  // A key kept as it is spreads over folders, each name a file name already.
  if (name != key && name.size() > kMaxFossilNameBytes) {
    return Error(fmt::format("路径含 fossil 不支持的字符,转义后超过 {} 字节,无法记录:/{}",
                             kMaxFossilNameBytes, key));
  }
  return name;
}

std::string key_of_fossil_name(std::string_view name) {
  if (!name.starts_with(kEscapedMark) || name.find('/') != std::string_view::npos) {
    return std::string(name);
  }
  std::string key;
  for (size_t i = 1; i < name.size(); ++i) {
    if (name[i] != '%') {
      key += name[i];
      continue;
    }
    auto byte = i + 2 < name.size() ? decode_hex(name.substr(i + 1, 2)) : std::nullopt;
    if (!byte) return std::string(name);
    key += *byte;
    i += 2;
  }
  // Only the one spelling that escaping gives stands for a key; any other
  // name, one written by hand included, is read as it stands.
  if (!is_valid_utf8(key) || key.find('/') == std::string::npos || fossil_name(key) != name) {
    return std::string(name);
  }
  return key;
}

}  // namespace tw
