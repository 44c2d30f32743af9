#include "platform/lower_case.h"

#include <dlfcn.h>
// Only for ICU's types and its versioned symbol names: the library itself is
// opened at run time.
#include <unicode/ustring.h>
#include <unicode/uvernum.h>

#include <mutex>
#include <vector>

#include "base/utf8.h"

namespace tw::platform {
namespace {

#define TW_TEXT_OF(x) #x
#define TW_NAME_OF(x) TW_TEXT_OF(x)

// The three functions used, under the names that ICU's headers give them
// (u_strToLower is u_strToLower_72 for ICU 72, and so on).
struct Icu {
  decltype(&u_strFromUTF8) from_utf8 = nullptr;
  decltype(&u_strToLower) to_lower = nullptr;
  decltype(&u_strToUTF8) to_utf8 = nullptr;
};

Icu load_icu() {
  Icu icu;
  void* lib = ::dlopen("libicuuc.so." TW_NAME_OF(U_ICU_VERSION_MAJOR_NUM), RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) return icu;
  icu.from_utf8 =
      reinterpret_cast<decltype(&u_strFromUTF8)>(::dlsym(lib, TW_NAME_OF(u_strFromUTF8)));
  icu.to_lower = reinterpret_cast<decltype(&u_strToLower)>(::dlsym(lib, TW_NAME_OF(u_strToLower)));
  icu.to_utf8 = reinterpret_cast<decltype(&u_strToUTF8)>(::dlsym(lib, TW_NAME_OF(u_strToUTF8)));
  // Kept open for the life of the process: the functions are used again.
  return icu;
}

const Icu& icu() {
  static std::once_flag once;
  static Icu loaded;
  std::call_once(once, [] { loaded = load_icu(); });
  return loaded;
}

bool is_ascii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// ASCII lowers by itself in the root locale: only A-Z change.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string icu_lower(const Icu& icu, std::string valid) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t len16 = 0;
  icu.from_utf8(nullptr, 0, &len16, valid.data(), static_cast<int32_t>(valid.size()), &status);
  status = U_ZERO_ERROR;
  std::vector<UChar> src(static_cast<size_t>(len16) + 1);
  icu.from_utf8(src.data(), len16 + 1, nullptr, valid.data(), static_cast<int32_t>(valid.size()),
                &status);
  if (U_FAILURE(status)) return valid;

  // Lower-casing can lengthen the text (İ becomes i and a combining dot).
  std::vector<UChar> lower(static_cast<size_t>(len16) * 3 + 1);
  status = U_ZERO_ERROR;
  const int32_t len_lower = icu.to_lower(lower.data(), static_cast<int32_t>(lower.size()),
                                         src.data(), len16, "", &status);
  if (U_FAILURE(status)) return valid;

  int32_t len8 = 0;
  status = U_ZERO_ERROR;
  icu.to_utf8(nullptr, 0, &len8, lower.data(), len_lower, &status);
  std::string out(static_cast<size_t>(len8), '\0');
  status = U_ZERO_ERROR;
  icu.to_utf8(out.data(), len8, nullptr, lower.data(), len_lower, &status);
  if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) return valid;
  return out;
}

}  // namespace

std::string to_lower_full(std::string_view text) {
  if (is_ascii(text)) return ascii_lower(text);
  std::string valid = is_valid_utf8(text) ? std::string(text) : lossy_utf8(text);
  const Icu& lib = icu();
  if (!lib.from_utf8 || !lib.to_lower || !lib.to_utf8) return valid;
  return icu_lower(lib, std::move(valid));
}

}  // namespace tw::platform
