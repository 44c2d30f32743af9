/*
 * Gives a frameless window the resize and move behaviour of a system frame by handling the web
 * view's button and motion events before the page does. A primary press within kEdge of the border
 * starts a native resize drag and is swallowed. Any other press is recorded in press_ and passed
 * on to the page. Motion with no press down only switches the edge cursor. Motion during a press
 * starts a move drag once start_drag has armed it and the pointer has left the drag threshold. A
 * release clears both the press and the arming, so start_drag only works while the press is still
 * down.
 */
#include "app/shell/window_frame.h"

namespace tw::gui {
namespace {

// How far from the border a press resizes instead of reaching the page.
constexpr double kEdge = 6;

// WEST and EAST both fall to the default horizontal cursor.
const char* cursor_name(GdkWindowEdge edge) {
  switch (edge) {
    case GDK_WINDOW_EDGE_NORTH_WEST:
    case GDK_WINDOW_EDGE_SOUTH_EAST:
      return "nwse-resize";
    case GDK_WINDOW_EDGE_NORTH_EAST:
    case GDK_WINDOW_EDGE_SOUTH_WEST:
      return "nesw-resize";
    case GDK_WINDOW_EDGE_NORTH:
    case GDK_WINDOW_EDGE_SOUTH:
      return "ns-resize";
    default:
      return "ew-resize";
  }
}

}  // namespace

WindowFrame::WindowFrame(GtkWindow* window, GtkWidget* view) : window_(window), view_(view) {
  gtk_widget_add_events(view,
                        GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK);
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_press), this);
  g_signal_connect(view, "button-release-event", G_CALLBACK(on_release), this);
  g_signal_connect(view, "motion-notify-event", G_CALLBACK(on_motion), this);
}

bool WindowFrame::edge_at(double x, double y, GdkWindowEdge* edge) const {
  // A maximized or fixed-size window has no edges, so every press and motion goes to the page.
  if (gtk_window_is_maximized(window_) || !gtk_window_get_resizable(window_)) return false;
  const int w = gtk_widget_get_allocated_width(view_);
  const int h = gtk_widget_get_allocated_height(view_);
  // Example: in an 800-pixel-wide view, x below 6 is left and x from 794 up is right. Corners need
  // both axes, so they are tested before the single sides.
  const bool left = x < kEdge, right = x >= w - kEdge;
  const bool top = y < kEdge, bottom = y >= h - kEdge;
  if (top && left) {
    *edge = GDK_WINDOW_EDGE_NORTH_WEST;
  } else if (top && right) {
    *edge = GDK_WINDOW_EDGE_NORTH_EAST;
  } else if (bottom && left) {
    *edge = GDK_WINDOW_EDGE_SOUTH_WEST;
  } else if (bottom && right) {
    *edge = GDK_WINDOW_EDGE_SOUTH_EAST;
  } else if (top) {
    *edge = GDK_WINDOW_EDGE_NORTH;
  } else if (bottom) {
    *edge = GDK_WINDOW_EDGE_SOUTH;
  } else if (left) {
    *edge = GDK_WINDOW_EDGE_WEST;
  } else if (right) {
    *edge = GDK_WINDOW_EDGE_EAST;
  } else {
    return false;
  }
  return true;
}

void WindowFrame::show_edge_cursor(double x, double y) {
  GdkWindowEdge edge;
  const bool at_edge = edge_at(x, y, &edge);
  // edge_cursor_ says whether this code set the cursor last. When it did not and the pointer is
  // off the edge, the cursor is left untouched.
  if (!at_edge && !edge_cursor_) return;  // the page's own cursor stays
  GdkWindow* target = gtk_widget_get_window(view_);
  if (target == nullptr) return;
  // Off the edge, a null cursor undoes the edge cursor. The window takes its own reference, so
  // ours is dropped right after setting it.
  GdkCursor* cursor =
      at_edge ? gdk_cursor_new_from_name(gdk_window_get_display(target), cursor_name(edge))
              : nullptr;
  gdk_window_set_cursor(target, cursor);
  if (cursor != nullptr) g_object_unref(cursor);
  edge_cursor_ = at_edge;
}

void WindowFrame::start_drag() {
  // This only arms the move; on_motion starts it. A request with no press down, or with a press of
  // another button, is ignored.
  if (press_.down && press_.button == GDK_BUTTON_PRIMARY) drag_armed_ = true;
}

gboolean WindowFrame::on_press(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto* frame = static_cast<WindowFrame*>(self);
  // Double and triple clicks arrive as other event types and reach the page untouched.
  if (event->type != GDK_BUTTON_PRESS) return FALSE;
  GdkWindowEdge edge;
  if (event->button == GDK_BUTTON_PRIMARY && frame->edge_at(event->x, event->y, &edge)) {
    gtk_window_begin_resize_drag(frame->window_, edge, static_cast<gint>(event->button),
                                 static_cast<gint>(event->x_root), static_cast<gint>(event->y_root),
                                 event->time);
    return TRUE;  // the page never sees a press on the frame
  }
  // Each new press disarms any earlier start_drag, so the page must ask again for this press.
  frame->press_ = Press{true, event->button, event->x, event->y, event->x_root, event->y_root};
  frame->drag_armed_ = false;
  return FALSE;
}

gboolean WindowFrame::on_release(GtkWidget*, GdkEventButton*, gpointer self) {
  auto* frame = static_cast<WindowFrame*>(self);
  frame->press_.down = false;
  frame->drag_armed_ = false;
  return FALSE;
}

gboolean WindowFrame::on_motion(GtkWidget*, GdkEventMotion* event, gpointer self) {
  auto* frame = static_cast<WindowFrame*>(self);
  if (!frame->press_.down) {
    frame->show_edge_cursor(event->x, event->y);
    return FALSE;
  }
  // Button 1 must still be held according to the event state. The threshold compares the press and
  // current positions in view coordinates.
  if (frame->drag_armed_ && (event->state & GDK_BUTTON1_MASK) != 0 &&
      gtk_drag_check_threshold(frame->view_, static_cast<gint>(frame->press_.x),
                               static_cast<gint>(frame->press_.y), static_cast<gint>(event->x),
                               static_cast<gint>(event->y))) {
    // Clearing both flags before the move keeps later motion events from starting a second drag.
    frame->drag_armed_ = false;
    frame->press_.down = false;
    // From the press: the window keeps the pointer where it was grabbed.
    gtk_window_begin_move_drag(frame->window_, static_cast<gint>(frame->press_.button),
                               static_cast<gint>(frame->press_.x_root),
                               static_cast<gint>(frame->press_.y_root), event->time);
  }
  // Motion always reaches the page as well.
  return FALSE;
}

}  // namespace tw::gui
