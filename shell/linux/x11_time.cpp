/*
 * Asks the X server for its time through the widget's GDK window, or returns GDK_CURRENT_TIME
 * without an X11 window.
 */
#include "linux/x11_time.hpp"

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace korvi::shell {

guint32 window_server_time(GtkWindow* window) {
#ifdef GDK_WINDOWING_X11
    GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window));
    if (gw && GDK_IS_X11_WINDOW(gw)) return gdk_x11_get_server_time(gw);
#endif
    (void)window;
    return GDK_CURRENT_TIME;
}

}  // namespace korvi::shell
