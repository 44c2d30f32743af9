// What a system frame would do for a frameless window: resizing from its
// edges, and moving it when the page asks during a press on its title bar.
// Both start from the native button press, which the web view gets first.
#pragma once

#include <gtk/gtk.h>

namespace tw::gui {

class WindowFrame {
 public:
  // Connects to the events of `view`, the widget filling `window`.
  WindowFrame(GtkWindow* window, GtkWidget* view);
  WindowFrame(const WindowFrame&) = delete;
  WindowFrame& operator=(const WindowFrame&) = delete;

  // The page asks to move the window with the press in progress (its title
  // bar got it): the move starts once the pointer leaves the drag threshold,
  // so that clicks and double clicks still reach the page.
  void start_drag();

 private:
  static gboolean on_press(GtkWidget* widget, GdkEventButton* event, gpointer self);
  static gboolean on_release(GtkWidget* widget, GdkEventButton* event, gpointer self);
  static gboolean on_motion(GtkWidget* widget, GdkEventMotion* event, gpointer self);

  // The resize edge under (x, y) of the view, when the window may be resized
  // there.
  bool edge_at(double x, double y, GdkWindowEdge* edge) const;
  void show_edge_cursor(double x, double y);

  GtkWindow* window_;
  GtkWidget* view_;
  struct Press {
    bool down = false;
    guint button = 0;
    double x = 0, y = 0;            // in the view
    double x_root = 0, y_root = 0;  // on the screen
  } press_;
  bool drag_armed_ = false;
  bool edge_cursor_ = false;
};

}  // namespace tw::gui
