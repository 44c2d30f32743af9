// The X display the window tests run on (Xvfb): finding the program's
// windows and reading their properties, synthetic pointer input, and
// screenshots as PNG files.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tw::test {

struct WindowBox {
  int x = 0, y = 0, width = 0, height = 0;
};

class XDisplay {
 public:
  XDisplay();  // the display of $DISPLAY; fails the test when none
  ~XDisplay();
  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;

  // Mapped top-level windows whose _NET_WM_PID is `pid`.
  std::vector<unsigned long> windows_of(pid_t pid);
  // Every mapped top-level window with a title.
  std::vector<unsigned long> titled_windows();
  std::string title(unsigned long window);
  std::optional<pid_t> pid(unsigned long window);
  WindowBox box(unsigned long window);
  // The decorations field of _MOTIF_WM_HINTS, when the window sets it.
  std::optional<long> motif_decorations(unsigned long window);
  // The colour (0xRRGGBB) of pixel (x, y) of the largest image in
  // _NET_WM_ICON with its width; nothing without an icon.
  std::optional<std::pair<int, unsigned>> icon_pixel(unsigned long window, int x, int y);

  // Pointer input at screen coordinates.
  void move(int x, int y);
  void press(int button = 1);
  void release(int button = 1);
  void click(int x, int y);
  // A key pressed and let go, named as X names its keysym ("Return").
  void key(const char* name);
  // True once no program holds the pointer (a move or resize has ended).
  bool pointer_free();

  // The colour (0xRRGGBB) of pixel (x, y) of the window.
  unsigned pixel(unsigned long window, int x, int y);

  // The window's pixels, row by row.
  std::vector<unsigned> pixels(unsigned long window);

  // The window's pixels as a PNG file; the number of distinct colours.
  size_t save_png(unsigned long window, const std::filesystem::path& file);

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace tw::test
