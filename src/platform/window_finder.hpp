#pragma once
// The desktop's top-level windows as the core sees them: enough to find the game's window and bring it
// to the front. The Linux implementation reads X11 (EWMH); the null one knows no windows.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvi::platform {

struct TopLevelWindow {
    std::uint64_t id = 0;
    std::string title;
    std::string image_name;    // base name of the owning process's executable, as the system names it
    std::string command_name;  // base name of its first command-line argument (the program a loader runs)
    bool visible = false;      // shown, or minimised
    bool minimised = false;
    std::int64_t area = 0;     // width times height; 0 when the geometry cannot be read
};

/// The window that has the input focus now, as the desktop reports it.
struct ActiveWindow {
    std::uint64_t id = 0;
    std::int64_t pid = 0;       // the owning process as the window states it; 0 when unknown
    std::string image_name;     // as in TopLevelWindow; empty when the process cannot be read
    std::string command_name;
    bool fullscreen = false;    // the window covers the screen in the desktop's full-screen state
};

class WindowFinder {
public:
    virtual ~WindowFinder() = default;
    /// The top-level windows in the window manager's order. Runs on: the calling thread.
    virtual std::vector<TopLevelWindow> list_windows() = 0;
    /// Whether windows can be listed at all on this desktop (an X11 display answers). Runs on: any thread.
    virtual bool available() { return true; }
    /// Restores the window when minimised and asks for it to become the active window; true when the
    /// desktop made it active. With `force`, also raises it and moves input focus directly.
    virtual bool activate(std::uint64_t id, bool force) = 0;
    /// The active window, or none (no display, no window manager answer, nothing focused).
    /// Runs on: the calling thread.
    virtual std::optional<ActiveWindow> active_window() { return std::nullopt; }
};

namespace detail {
inline std::atomic<WindowFinder*>& installed_window_finder() {
    static std::atomic<WindowFinder*> finder{nullptr};
    return finder;
}
}  // namespace detail

/// The window finder the shell installed, or null (no desktop: nothing can be brought forward).
inline WindowFinder* window_finder() { return detail::installed_window_finder().load(); }
/// Installs the shell's window finder (null removes it); it must outlive every later call.
inline void install_window_finder(WindowFinder* finder) { detail::installed_window_finder().store(finder); }

}  // namespace korvi::platform
