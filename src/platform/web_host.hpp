#pragma once
// The desktop shell as the core sees it: windows with a web view, the event bus, the main-thread
// queue and the process's end. The Linux implementation is GTK 3 + WebKitGTK (shell/linux); the null
// implementation (shell/null) serves headless runs and the test driver.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace korvi::platform {

/// A window built from the compiled-in configuration or at run time (the arcade window).
struct WindowSpec {
    std::string label;             // "main", "gravlox"
    std::string url;               // a page of the embedded interface, e.g. "index.html"
    std::string title;
    int width = 800, height = 600;  // logical pixels
    int min_width = 0, min_height = 0;
    bool visible = true;
    bool decorations = true;
    bool center = true;
    bool resizable = true;
    std::uint32_t background_rgba = 0x17181AFF;
    /// Composite the page on the GPU (3D scenes, games). Without it the page is painted on the CPU,
    /// which takes far less memory for pages of text and cards; WebGL works either way.
    bool gpu_compositing = false;
    std::vector<std::string> init_scripts;  // run at document start, main frame only
    /// Told once, on the ui thread, when the window has been destroyed (closed by the user, by a window
    /// operation or by the shell). Not called when the whole shell is torn down.
    std::function<void()> on_destroyed;
};

/// Window operations the interface may ask for (granted per window) and the core uses itself.
enum class WindowOp {
    show,
    hide,
    focus,
    unminimise,
    minimise,
    toggle_maximise,
    close,
    start_dragging,
    is_maximized,
    is_fullscreen,
    set_fullscreen,
    /// Asks for the player's attention on the window (the taskbar marks it) and presents it.
    request_attention,
};

class WebHost {
public:
    virtual ~WebHost() = default;

    /// Builds a window. Fails with the shell's reason as the detail. Runs on: ui thread.
    virtual base::Status create_window(const WindowSpec& spec) = 0;
    /// Whether a window with this label exists. Runs on: ui thread.
    virtual bool has_window(std::string_view label) const = 0;
    /// Performs one window operation; answers null, or a boolean for the is_* queries.
    /// `arg` is the operation's argument (set_fullscreen: a boolean). Runs on: ui thread.
    virtual base::Result<nlohmann::json> window_op(std::string_view label, WindowOp op,
                                                   const nlohmann::json& arg = nullptr) = 0;

    /// Delivers an event to every window (empty target) or to the window with that label.
    /// Any thread; never blocks (the delivery is queued to the ui thread).
    virtual void emit(std::string_view target_label, std::string_view event, std::string payload_json) = 0;

    /// Runs `fn` on the ui thread. Any thread; never blocks.
    virtual void post(std::function<void()> fn) = 0;

    /// Ends the event loop; the process exits with `code`. Any thread.
    virtual void quit(int code) = 0;
};

}  // namespace korvi::platform
