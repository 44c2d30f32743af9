/*
 * Wraps one Xlib connection for the tests; Impl owns the Display and the property and window-tree
 * queries that the public methods share. Windows are found by walking the root window's viewable
 * children and matching their _NET_WM_PID or _NET_WM_NAME. box gives a window's position on
 * screen, and pixel, pixels and save_png all grab from the root window at that box, so they read
 * what is shown there. Pointer and key input goes through the XTest extension, each call followed
 * by XSync so the server has handled it before the method returns.
 */
#include "x_display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <cairo.h>

#include <chrono>
#include <set>
#include <stdexcept>
#include <thread>

namespace tw::test {

namespace {

// Windows come and go while they are looked at: a request about one that is
// gone fails quietly instead of ending the tests.
int ignore_x_error(Display*, XErrorEvent*) {
  return 0;
}

}  // namespace

struct XDisplay::Impl {
  Display* display = nullptr;

  Atom atom(const char* name) { return XInternAtom(display, name, False); }

  // The values of a 32-bit property, as the longs Xlib hands them out.
  std::vector<long> longs(Window w, const char* name, Atom type) {
    Atom actual;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::vector<long> out;
    // The length 1 << 22 is counted in 32-bit units, so the whole property comes back in one read;
    // Xlib hands format-32 data out as an array of C long whatever the width of long.
    if (XGetWindowProperty(display, w, atom(name), 0, 1 << 22, False, type, &actual, &format,
                           &count, &after, &data) == Success &&
        data != nullptr && format == 32) {
      const long* values = reinterpret_cast<const long*>(data);
      out.assign(values, values + count);
    }
    if (data != nullptr) XFree(data);
    return out;
  }

  std::vector<Window> top_windows() {
    Window root_return, parent;
    Window* children = nullptr;
    unsigned count = 0;
    std::vector<Window> out;
    if (XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count)) {
      for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(display, children[i], &a) && a.map_state == IsViewable) {
          out.push_back(children[i]);
        }
      }
    }
    if (children != nullptr) XFree(children);
    return out;
  }
};

XDisplay::XDisplay() : impl_(new Impl) {
  XSetErrorHandler(ignore_x_error);
  // The server may turn a connection away for a moment while the windows of
  // an ended program go; try again for a while.
  for (int attempt = 0; attempt < 100 && impl_->display == nullptr; ++attempt) {
    impl_->display = XOpenDisplay(nullptr);
    // Up to 100 attempts 100 ms apart, about ten seconds, before the constructor throws.
    if (impl_->display == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (impl_->display == nullptr) throw std::runtime_error("no X display (run under xvfb-run)");
}

XDisplay::~XDisplay() {
  XCloseDisplay(impl_->display);
  delete impl_;
}

std::string XDisplay::title(unsigned long window) {
  Atom actual;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::string out;
  if (XGetWindowProperty(impl_->display, window, impl_->atom("_NET_WM_NAME"), 0, 4096, False,
                         impl_->atom("UTF8_STRING"), &actual, &format, &count, &after,
                         &data) == Success &&
      data != nullptr) {
    out.assign(reinterpret_cast<char*>(data), count);
  }
  if (data != nullptr) XFree(data);
  return out;
}

std::optional<pid_t> XDisplay::pid(unsigned long window) {
  const auto values = impl_->longs(window, "_NET_WM_PID", XA_CARDINAL);
  if (values.empty()) return std::nullopt;
  return static_cast<pid_t>(values[0]);
}

std::vector<unsigned long> XDisplay::windows_of(pid_t pid) {
  std::vector<unsigned long> out;
  for (Window w : impl_->top_windows()) {
    if (this->pid(w) == pid) out.push_back(w);
  }
  return out;
}

std::vector<unsigned long> XDisplay::titled_windows() {
  std::vector<unsigned long> out;
  for (Window w : impl_->top_windows()) {
    if (!title(w).empty()) out.push_back(w);
  }
  return out;
}

WindowBox XDisplay::box(unsigned long window) {
  XWindowAttributes a{};
  if (!XGetWindowAttributes(impl_->display, window, &a)) return {};
  Window child;
  int x = 0, y = 0;
  // Translating the window's origin to the root window gives its position on screen, which the
  // attributes alone give only relative to its parent.
  XTranslateCoordinates(impl_->display, window, DefaultRootWindow(impl_->display), 0, 0, &x, &y,
                        &child);
  return WindowBox{x, y, a.width, a.height};
}

std::optional<long> XDisplay::motif_decorations(unsigned long window) {
  const auto hints = impl_->longs(window, "_MOTIF_WM_HINTS", impl_->atom("_MOTIF_WM_HINTS"));
  // flags, functions, decorations, input mode, status; bit 1 of the flags
  // says the decorations field counts.
  if (hints.size() < 3 || (hints[0] & 2) == 0) return std::nullopt;
  return hints[2];
}

std::optional<std::pair<int, unsigned>> XDisplay::icon_pixel(unsigned long window, int x, int y) {
  const auto data = impl_->longs(window, "_NET_WM_ICON", XA_CARDINAL);
  std::optional<std::pair<int, unsigned>> best;
  // _NET_WM_ICON packs icons one after another, each as width, height and then width*height ARGB
  // pixels in rows; i steps from one header to the next.
  for (size_t i = 0; i + 2 <= data.size();) {
    const long w = data[i], h = data[i + 1];
    // A non-positive size, or an icon that would run past the data, ends the walk and keeps what
    // was found so far.
    if (w <= 0 || h <= 0 || i + 2 + static_cast<size_t>(w * h) > data.size()) break;
    // The widest icon that contains (x, y) wins. With a 16x16 icon followed by a 256x256 one and
    // (128, 8), the first is skipped since 128 >= 16, and the second's header sits at entry 258,
    // so the pixel is entry 258 + 2 + 8*256 + 128 = 2436.
    if ((!best || w > best->first) && x < w && y < h) {
      // The top byte, the alpha, is masked off, leaving the RGB value.
      best = std::make_pair(static_cast<int>(w),
                            static_cast<unsigned>(data[i + 2 + y * w + x]) & 0xFFFFFFu);
    }
    i += 2 + static_cast<size_t>(w * h);
  }
  return best;
}

void XDisplay::move(int x, int y) {
  // Screen -1 means the current screen; XSync waits until the server has processed the event, so
  // it has been delivered before the next request.
  XTestFakeMotionEvent(impl_->display, -1, x, y, CurrentTime);
  XSync(impl_->display, False);
}

void XDisplay::press(int button) {
  XTestFakeButtonEvent(impl_->display, static_cast<unsigned>(button), True, CurrentTime);
  XSync(impl_->display, False);
}

void XDisplay::release(int button) {
  XTestFakeButtonEvent(impl_->display, static_cast<unsigned>(button), False, CurrentTime);
  XSync(impl_->display, False);
}

void XDisplay::click(int x, int y) {
  move(x, y);
  press();
  release();
}

void XDisplay::key(const char* name) {
  const KeyCode code = XKeysymToKeycode(impl_->display, XStringToKeysym(name));
  XTestFakeKeyEvent(impl_->display, code, True, CurrentTime);
  XTestFakeKeyEvent(impl_->display, code, False, CurrentTime);
  XSync(impl_->display, False);
}

bool XDisplay::pointer_free() {
  Display* d = impl_->display;
  // The grab fails while another client holds the pointer, so success means nobody holds it; the
  // grab is released again at once.
  const int grabbed = XGrabPointer(d, DefaultRootWindow(d), False, ButtonPressMask, GrabModeAsync,
                                   GrabModeAsync, 0, 0, CurrentTime);
  if (grabbed != GrabSuccess) return false;
  XUngrabPointer(d, CurrentTime);
  XSync(d, False);
  return true;
}

unsigned XDisplay::pixel(unsigned long window, int x, int y) {
  const WindowBox b = box(window);
  // Read from the root window at the window's screen position, so whatever is drawn there is what
  // comes back, including anything lying on top.
  XImage* image = XGetImage(impl_->display, DefaultRootWindow(impl_->display), b.x + x, b.y + y, 1,
                            1, AllPlanes, ZPixmap);
  if (image == nullptr) return 0;
  const unsigned p = static_cast<unsigned>(XGetPixel(image, 0, 0) & 0xFFFFFF);
  XDestroyImage(image);
  return p;
}

std::vector<unsigned> XDisplay::pixels(unsigned long window) {
  const WindowBox b = box(window);
  std::vector<unsigned> out;
  if (b.width <= 0 || b.height <= 0) return out;
  XImage* image = XGetImage(impl_->display, DefaultRootWindow(impl_->display), b.x, b.y,
                            static_cast<unsigned>(b.width), static_cast<unsigned>(b.height),
                            AllPlanes, ZPixmap);
  if (image == nullptr) return out;
  out.reserve(static_cast<size_t>(b.width) * static_cast<size_t>(b.height));
  // Row-major order, so pixel (x, y) sits at index y * width + x; a 1280x800 window gives
  // 1,024,000 values.
  for (int y = 0; y < b.height; ++y) {
    for (int x = 0; x < b.width; ++x) {
      out.push_back(static_cast<unsigned>(XGetPixel(image, x, y) & 0xFFFFFF));
    }
  }
  XDestroyImage(image);
  return out;
}

size_t XDisplay::save_png(unsigned long window, const std::filesystem::path& file) {
  const WindowBox b = box(window);
  XImage* image = XGetImage(impl_->display, DefaultRootWindow(impl_->display), b.x, b.y,
                            static_cast<unsigned>(b.width), static_cast<unsigned>(b.height),
                            AllPlanes, ZPixmap);
  if (image == nullptr) return 0;
  // RGB24 keeps 32 bits per pixel with the top byte unused, so the masked X pixel goes in
  // unchanged; rows are stride bytes apart, which may be more than width * 4.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, b.width, b.height);
  unsigned char* pixels = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  std::set<unsigned long> colours;
  for (int y = 0; y < b.height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(pixels + y * stride);
    for (int x = 0; x < b.width; ++x) {
      const unsigned long p = XGetPixel(image, x, y) & 0xFFFFFF;
      row[x] = static_cast<uint32_t>(p);
      // The set stops growing at 100000, so the result is at most 100000; painted only needs it
      // above 20.
      if (colours.size() < 100000) colours.insert(p);
    }
  }
  // Needed after writing to the surface's memory directly, before cairo reads it to write the PNG.
  cairo_surface_mark_dirty(surface);
  std::filesystem::create_directories(file.parent_path());
  cairo_surface_write_to_png(surface, file.c_str());
  cairo_surface_destroy(surface);
  XDestroyImage(image);
  return colours.size();
}

}  // namespace tw::test
