#pragma once
// The X server's current time for a window, so that a request to raise and focus it counts as the
// user's latest action. Kept apart because the X11 headers define macros (Status, None, Bool) that
// clash with the core's names.

#include <gtk/gtk.h>

namespace korvi::shell {

/// The server time on X11 (the window must be realised); GDK_CURRENT_TIME elsewhere.
guint32 window_server_time(GtkWindow* window);

}  // namespace korvi::shell
