// A small list on the controlling terminal (/dev/tty): the user moves a
// cursor with the arrow keys or j/k, chooses with Enter and cancels with Esc
// or q. The terminal's settings are put back on every way out.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tw::platform {

// One key press as the list reads it.
enum class ListKey { up, down, page_up, page_down, home, end, choose, cancel, other };

struct DecodedKeys {
  std::vector<ListKey> keys;
  size_t consumed = 0;  // bytes of the input the keys span
};

// The key presses at the start of terminal input `bytes`. An escape sequence
// cut short stays unconsumed while `more_may_follow`, else it is a lone Esc.
DecodedKeys decode_list_keys(std::string_view bytes, bool more_may_follow);

// Where the cursor is and which line is shown first.
struct ListCursor {
  size_t index = 0;
  size_t top = 0;

  bool operator==(const ListCursor&) const = default;
};

// `cursor` after `key` in a list of `count` lines of which `visible` are
// shown; the cursor stops at both ends and always stays on screen.
ListCursor move_list_cursor(ListCursor cursor, ListKey key, size_t count, size_t visible);

// Shows `prompt` and `lines` on /dev/tty and waits for the user: the chosen
// line's index, or nothing when cancelled (Esc, q, Ctrl-C). A terminating
// signal other than SIGINT is raised again once the terminal is restored.
Result<std::optional<size_t>> pick_from_terminal_list(std::string_view prompt,
                                                      const std::vector<std::string>& lines);

}  // namespace tw::platform
