#pragma once
// Screen capture on Linux: WebKitGTK captures the screen for getDisplayMedia through the desktop
// portal's ScreenCast interface (org.freedesktop.portal.Desktop on the session bus), which asks the
// player what to share and hands it over. Capture is available when the web engine offers it and the
// portal answers with at least one kind of source it can share. The portal is asked once, without
// blocking, on the calling thread's GLib main context; until it answers, capture is not available.

#include <atomic>
#include <memory>

#include "platform/screen_capture.hpp"

namespace korvi::shell {

class ScreenCastPortal : public platform::ScreenCapture {
public:
    /// `engine_offers_capture`: the web view's engine can capture the screen at all (see
    /// display_capture_webkit.hpp).
    explicit ScreenCastPortal(bool engine_offers_capture);
    ~ScreenCastPortal() override;
    ScreenCastPortal(const ScreenCastPortal&) = delete;
    ScreenCastPortal& operator=(const ScreenCastPortal&) = delete;

    /// Asks the portal on the session bus for the ScreenCast interface's source types. The answer
    /// arrives on the thread-default main context. Runs on: ui thread.
    void probe();

    bool available() const override;
    /// Whether the portal's answer (or its absence) has arrived.
    bool probed() const;

    struct State {
        std::atomic<bool> answered{false};
        std::atomic<bool> portal_ok{false};
    };

private:
    bool engine_;
    std::shared_ptr<State> state_;
};

}  // namespace korvi::shell
