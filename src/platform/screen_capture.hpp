#pragma once
// Whether the shell can really capture the screen for its web view: its web engine offers display
// capture and the desktop service that hands the screen out answers. "media_share" reports this as
// "supported" and arms its grant only then. The Linux implementation asks WebKitGTK and the desktop
// portal's ScreenCast interface; the null one (headless runs) never can.

#include <atomic>

namespace korvi::platform {

class ScreenCapture {
public:
    virtual ~ScreenCapture() = default;
    /// Never blocks. Any thread.
    virtual bool available() const = 0;
};

namespace detail {
inline std::atomic<ScreenCapture*>& installed_screen_capture() {
    static std::atomic<ScreenCapture*> capture{nullptr};
    return capture;
}
}  // namespace detail

/// Whether the installed screen capture is available; false when the shell installed none.
inline bool screen_capture_available() {
    const ScreenCapture* c = detail::installed_screen_capture().load();
    return c && c->available();
}
/// Installs the shell's screen capture (null removes it); it must outlive every later call.
inline void install_screen_capture(ScreenCapture* capture) { detail::installed_screen_capture().store(capture); }

}  // namespace korvi::platform
