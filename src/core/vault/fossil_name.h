// The name under which Fossil stores a document, and the way back.
//
// Fossil refuses some characters that Linux allows in file names (every code
// point above U+FFFF, private use, non-characters). A key holding one is
// stored under an escaped name: "~" followed by the key with "%", "/" and the
// UTF-8 bytes of each refused character written as "%XX". That name is a
// single path component, which no key can be (keys have two or more names),
// so the two kinds never meet. Every other key is its own Fossil name, byte
// for byte.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tw {

// The longest file name the file system takes; an escaped name lives whole in
// one component of the checkout.
inline constexpr size_t kMaxFossilNameBytes = 255;

// True when Fossil accepts code point `cp` inside a file name.
bool fossil_accepts(char32_t cp);

// The name Fossil stores the document `key` under.
std::string fossil_name(std::string_view key);

// The same, refused when an escaped name would be longer than a file name
// may be; the error names the document.
Result<std::string> storable_fossil_name(std::string_view key);

// The key a file name read from the repository stands for: the key spelled
// by an escaped name, else the name itself.
std::string key_of_fossil_name(std::string_view name);

}  // namespace tw
