#pragma once
// Top-level windows of an X11 desktop through the window manager's EWMH lists (_NET_CLIENT_LIST_STACKING,
// top of the stack first, else _NET_CLIENT_LIST;
// _NET_WM_NAME, _NET_WM_PID, _NET_ACTIVE_WINDOW); without a window manager, the root's mapped children
// and the input focus. Each call opens its own display connection, so any thread may call it.
// Under Wayland without XWayland there is no display: no windows are found.

#include "platform/window_finder.hpp"

namespace korvi::shell {

class X11WindowFinder : public platform::WindowFinder {
public:
    std::vector<platform::TopLevelWindow> list_windows() override;
    bool available() override;
    bool activate(std::uint64_t id, bool force) override;
    /// The EWMH active window (the input focus without a window manager), its process and whether
    /// it is in the full-screen state (_NET_WM_STATE_FULLSCREEN).
    std::optional<platform::ActiveWindow> active_window() override;
};

}  // namespace korvi::shell
