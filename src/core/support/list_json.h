// The one way a JSON list file (registry.json, hashcache.json) is read whole:
// simdjson parses the text and the list's quick reader walks its shape; only
// when either refuses does the strict (nlohmann) reader read it again, to say
// what is wrong, or to give the list for the few texts only it takes (a
// number beyond 64 bits in a member nobody reads).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "core/support/json_file.h"
#include "platform/files.h"

namespace tw {

template <class T>
using QuickListRead = std::optional<T> (*)(std::string_view text);
template <class T>
using StrictListRead = Result<T> (*)(std::string_view text);

// The list held by `text`. The quick reader must never take a text the strict
// one refuses; the error is the strict reader's own text.
template <class T>
Result<T> read_list_text(std::string_view text, QuickListRead<T> quick, StrictListRead<T> strict) {
  TW_TRY(check_json_text(text));
  if (std::optional<T> list = quick(text)) return std::move(*list);
  return strict(text);
}

// The list in the file at `path`: empty when there is none, unreadable_data_file
// when it cannot be read, `broken` around the reader's error (a damaged error)
// when it does not parse as the list.
template <class T>
Result<T> load_list_file(const std::filesystem::path& path, std::string_view broken,
                         Result<T> (*parse)(std::string_view text)) {
  auto text = platform::read_file_unless_missing(path);
  if (!text) return unreadable_data_file(path, std::move(text).error(), broken);
  if (!*text) return T{};
  return parse(**text).context(ErrorKind::damaged, std::string(broken));
}

}  // namespace tw
