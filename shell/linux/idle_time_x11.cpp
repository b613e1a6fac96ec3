/*
 * Asks the X server for its idle counter over a connection opened and closed within the call, and
 * gives no value when any step fails.
 */
#include "linux/idle_time_x11.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

#include <cstdlib>
#include <cstring>

namespace korvi::shell {

namespace {
// A Wayland session's XWayland reports the idle time of X11 clients only, not of the whole desktop.
bool wayland_session() {
    const char* type = std::getenv("XDG_SESSION_TYPE");
    return (type && std::strcmp(type, "wayland") == 0) || std::getenv("WAYLAND_DISPLAY") != nullptr;
}
}  // namespace

std::optional<std::chrono::milliseconds> X11IdleTime::since_last_input() {
    // Checked before connecting, since XWayland would accept the connection and give a misleading
    // time.
    if (wayland_session()) return std::nullopt;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return std::nullopt;
    std::optional<std::chrono::milliseconds> idle;
    int event_base = 0;
    int error_base = 0;
    // The extension is queried first; a failure here or below leaves idle empty and still reaches
    // XCloseDisplay.
    if (XScreenSaverQueryExtension(display, &event_base, &error_base)) {
        if (XScreenSaverInfo* info = XScreenSaverAllocInfo()) {
            if (XScreenSaverQueryInfo(display, DefaultRootWindow(display), info))
                idle = std::chrono::milliseconds(info->idle);
            XFree(info);
        }
    }
    XCloseDisplay(display);
    return idle;
}

}  // namespace korvi::shell
