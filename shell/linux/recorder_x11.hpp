#pragma once
// The recorder's X11 pieces over XCB, each on its own connection so no Xlib error handler is
// involved and every request's failure is checked where it is made: the active window and its
// process, the save-clip key grab on the root window (every Caps Lock and Num Lock variant), and the
// part of the game window's own contents that lies on the screen, through MIT-SHM.

#include <memory>

#include "base/result.hpp"
#include "platform/recorder_layers.hpp"

namespace korvi::shell {

/// None when no display answers.
std::unique_ptr<platform::RecorderDesktop> open_x11_recorder_desktop();
std::unique_ptr<platform::HotkeyGrabber> open_x11_hotkeys();
/// Captures the part of the window on the screen. Fails with "could not capture the screen (code)"
/// when the window or MIT-SHM cannot be used, and with "could not find the monitor the game is on"
/// when no part of the window is on the screen.
base::Result<std::unique_ptr<platform::WindowCapture>> open_x11_window_capture(std::uint64_t window);

}  // namespace korvi::shell
