// The terminal list's key reading and cursor rules; the list itself runs in a
// real terminal in the end-to-end suite.
#include "platform/terminal_picker.h"

#include <gtest/gtest.h>

namespace tw::platform {
namespace {

using K = ListKey;

// Decodes the bytes into keys and drops the consumed count; more tells whether further bytes may
// still arrive.
std::vector<ListKey> keys(std::string_view bytes, bool more = false) {
  return decode_list_keys(bytes, more).keys;
}

TEST(PickerKeys, ArrowsInBothFormsAndVimKeysMove) {
  EXPECT_EQ(keys("\x1b[A\x1b[B\x1bOA\x1bOBkj"),
            (std::vector<K>{K::up, K::down, K::up, K::down, K::up, K::down}));
  EXPECT_EQ(keys("\x1b[5~\x1b[6~\x1b[H\x1b[F\x1b[1~\x1b[4~"),
            (std::vector<K>{K::page_up, K::page_down, K::home, K::end, K::home, K::end}));
}

TEST(PickerKeys, EnterChoosesAndEscQOrCtrlCCancel) {
  EXPECT_EQ(keys("\r"), std::vector<K>{K::choose});
  EXPECT_EQ(keys("\n"), std::vector<K>{K::choose});
  EXPECT_EQ(keys("q"), std::vector<K>{K::cancel});
  EXPECT_EQ(keys("\x03"), std::vector<K>{K::cancel});
  EXPECT_EQ(keys("\x1b"), std::vector<K>{K::cancel});
  // An unknown letter and the right arrow each give a single other key, so a sequence is never
  // split into stray keys.
  EXPECT_EQ(keys("x\x1b[C"), (std::vector<K>{K::other, K::other}));
}

TEST(PickerKeys, AnEscapeSequenceCutShortWaitsForTheRest) {
  // Since more bytes may come, the unfinished ESC [ is not consumed, so the caller keeps it for
  // the next read.
  DecodedKeys part = decode_list_keys("j\x1b[", true);
  EXPECT_EQ(part.keys, std::vector<K>{K::down});
  EXPECT_EQ(part.consumed, 1u);
  DecodedKeys lone = decode_list_keys("\x1b", true);
  EXPECT_TRUE(lone.keys.empty());
  EXPECT_EQ(lone.consumed, 0u);
  // Nothing more came: a lone Esc.
  DecodedKeys late = decode_list_keys("\x1b", false);
  EXPECT_EQ(late.keys, std::vector<K>{K::cancel});
  EXPECT_EQ(late.consumed, 1u);
}

TEST(PickerCursor, StopsAtBothEndsAndKeepsTheCursorShown) {
  ListCursor c;
  // With 10 items and a view of 4, five downs reach item 5 with the window starting at 2, so item
  // 5 is the last of the 4 shown.
  c = move_list_cursor(c, K::up, 10, 4);
  EXPECT_EQ(c, (ListCursor{0, 0}));
  for (int i = 0; i < 5; ++i) c = move_list_cursor(c, K::down, 10, 4);
  EXPECT_EQ(c, (ListCursor{5, 2}));
  c = move_list_cursor(c, K::end, 10, 4);
  EXPECT_EQ(c, (ListCursor{9, 6}));
  c = move_list_cursor(c, K::down, 10, 4);
  EXPECT_EQ(c, (ListCursor{9, 6}));
  // page_up moves up by the view's height, 9 - 4 = 5, and the window's top follows the cursor
  // there.
  c = move_list_cursor(c, K::page_up, 10, 4);
  EXPECT_EQ(c, (ListCursor{5, 5}));
  c = move_list_cursor(c, K::home, 10, 4);
  EXPECT_EQ(c, (ListCursor{0, 0}));
  c = move_list_cursor(c, K::page_down, 10, 4);
  EXPECT_EQ(c, (ListCursor{4, 1}));
}

TEST(PickerCursor, AShrunkenViewOrListPullsTheWindowBack) {
  // A view of 10 rows over 10 items leaves no room to scroll, so the top falls to 0; a list of 3
  // clamps item 9 to 2.
  EXPECT_EQ(move_list_cursor(ListCursor{9, 6}, K::other, 10, 10), (ListCursor{9, 0}));
  EXPECT_EQ(move_list_cursor(ListCursor{9, 9}, K::other, 3, 2), (ListCursor{2, 1}));
  EXPECT_EQ(move_list_cursor(ListCursor{4, 2}, K::up, 0, 5), (ListCursor{0, 0}));
}

}  // namespace
}  // namespace tw::platform
