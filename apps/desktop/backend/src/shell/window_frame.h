// The window's frame: no GTK title bar above the interface, whose own bar is the drag area, and
// the window buttons (minimise, maximise, close) drawn over that bar at the right. Client-side
// decorations stay on, so the window's edges still resize it.
//
// Main thread only.
#pragma once

#include <gtk/gtk.h>

namespace nemlo_lib::shell {

// Puts `content` into `window` under the window buttons and takes away GTK's title bar. The
// buttons take 102 px at the right of the top 44 px, margins included; the interface's bar keeps
// 104 px free there.
void frame_window(GtkWindow* window, GtkWidget* content);

// Maximises the window, or gives it back its size when it is maximised already.
void toggle_maximized(GtkWindow* window);

}  // namespace nemlo_lib::shell
