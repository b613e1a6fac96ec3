#pragma once
// The desktop shell on GTK 3 with WebKitGTK 4.1: windows built from a WindowSpec, the app scheme
// "korvi" serving the embedded interface, the command channel (a script message handler with
// reply), events to every window or to one label, initialization scripts, the navigation,
// new-window and permission hooks, and the "korviclip" scheme serving clip pictures from the clips
// folder (each request on a thread of its own). Construct, use and destroy on the GTK thread (the process's main
// thread), after gtk_init; emit(), post() and quit() may be called from any thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bridge/answer.hpp"
#include "bridge/ipc.hpp"
#include "linux/asset_answer.hpp"
#include "platform/web_host.hpp"

namespace korvi::shell {

struct WebHostOptions {
    /// Where the web views keep their storage (local storage, caches). Empty: nothing is kept.
    std::filesystem::path webview_data_dir;
};

/// Kinds of permission request a page can make.
enum class PermissionKind { user_media, display_capture, geolocation, notification, clipboard, other };

class GtkWebHost final : public platform::WebHost {
public:
    explicit GtkWebHost(WebHostOptions options = {});
    ~GtkWebHost() override;
    GtkWebHost(const GtkWebHost&) = delete;
    GtkWebHost& operator=(const GtkWebHost&) = delete;

    base::Status create_window(const platform::WindowSpec& spec) override;
    bool has_window(std::string_view label) const override;
    base::Result<nlohmann::json> window_op(std::string_view label, platform::WindowOp op,
                                           const nlohmann::json& arg) override;
    void emit(std::string_view target_label, std::string_view event, std::string payload_json) override;
    void post(std::function<void()> fn) override;
    void quit(int code) override;

    /// Runs the GTK main loop until quit() or the end of the main window; returns the exit code.
    int run();

    /// Unminimises, shows and focuses a window. Runs on: ui thread.
    void bring_to_front(std::string_view label);

    /// Adds a script to every window built afterwards, at document start, main frame only, after the
    /// channel's own script and before the window's own init scripts.
    void add_init_script(std::string source);

    // Hooks, set before the first window is built. All run on the ui thread.

    /// Receives every message of the command channel with its caller; must answer through the Reply
    /// exactly once (from any thread). Unset: every message is refused.
    std::function<void(const bridge::Caller&, std::string message, bridge::Reply)> on_message;
    /// Asked when the user closes a window; true keeps the window (the hook hides it when it wants).
    std::function<bool(std::string_view label)> on_close_request;
    /// Asked for every navigation of every frame; true lets it go on. Default: the app's own pages.
    std::function<bool(std::string_view label, std::string_view uri)> on_navigation;
    /// Told of a page's request for a new window; no window is ever opened by the web view itself.
    std::function<void(std::string_view label, std::string_view uri)> on_new_window;
    /// Asked for every permission request; true allows. Default: every request is denied.
    std::function<bool(std::string_view label, PermissionKind kind)> on_permission;
    /// Asked for every microphone, camera or screen-capture request, with the devices it asks for;
    /// true allows. When unset, such requests go to on_permission.
    std::function<bool(std::string_view label, bool audio, bool video, bool display)> on_user_media;
    /// Sees every event as it is emitted (any thread), before it is queued for the windows.
    std::function<void(std::string_view target, std::string_view event, const std::string& payload)> on_emit;
    /// The files the app scheme serves. Default: the embedded interface.
    AssetLookup asset_lookup;
    /// The clips folder the "korviclip" scheme serves from, asked once per request on the ui thread.
    /// Unset, or none: every request answers 404.
    std::function<std::optional<std::filesystem::path>()> clip_media_folder;

    struct Window;
    struct Impl;

private:
    void remove_window(Window* w);
    friend struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace korvi::shell
