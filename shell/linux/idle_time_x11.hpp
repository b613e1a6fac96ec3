#pragma once
// The time since the last keyboard or mouse input from the X11 screensaver extension (libXss). Each
// call opens its own display connection, so any thread may ask; without an X11 display (Wayland
// without XWayland, no display at all) or without the extension it cannot tell.

#include "platform/idle_time.hpp"

namespace korvi::shell {

class X11IdleTime : public platform::IdleTime {
public:
    std::optional<std::chrono::milliseconds> since_last_input() override;
};

}  // namespace korvi::shell
