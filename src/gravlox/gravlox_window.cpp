#include "gravlox/gravlox_window.hpp"

#include <memory>
#include <mutex>
#include <utility>

#include "base/async_sync.hpp"
#include "bridge/args.hpp"
#include "channels/presence_channel.hpp"
#include "context/app_context.hpp"
#include "gravlox_net/coop_relay.hpp"

namespace korvi::gravlox {

namespace {

constexpr std::string_view open_failed = "Could not open the Gravlox window: ";

struct LauncherScreen {
    std::mutex mutex;
    bridge::PresenceScreen screen{bridge::PresenceScreen::Kind::home, 0};
};

LauncherScreen& launcher_screen_slot() {
    static LauncherScreen slot;
    return slot;
}

}  // namespace

void note_presence_screen(std::string_view caller_label, const bridge::PresenceScreen& screen) {
    if (caller_label == gravlox_window_label) return;
    auto& slot = launcher_screen_slot();
    std::lock_guard lock(slot.mutex);
    slot.screen = screen;
}

bridge::PresenceScreen launcher_screen() {
    auto& slot = launcher_screen_slot();
    std::lock_guard lock(slot.mutex);
    return slot.screen;
}

void on_gravlox_window_destroyed() {
    gravlox_net::close_coop();
    // The arcade page cannot report that it was left once its window is gone: without this the
    // presence would keep the arcade's last round although the player is back in the launcher.
    channels::send_presence_message(channels::PresenceMsg{channels::PresenceMsg::Screen{launcher_screen()}});
}

bool is_valid_mode(std::string_view mode) noexcept {
    if (mode.empty() || mode.size() > 16) return false;
    for (char c : mode)
        if (c < 'a' || c > 'z') return false;
    return true;
}

std::string mode_script(const std::optional<std::string>& mode) {
    if (!mode || !is_valid_mode(*mode)) return {};
    // A valid mode holds only letters, so it goes in without escaping.
    return "window.__GRAVLOX_MODE__ = \"" + *mode + "\";";
}

platform::WindowSpec gravlox_window_spec(const std::optional<std::string>& mode) {
    platform::WindowSpec spec;
    spec.label = std::string(gravlox_window_label);
    spec.url = "index.html";
    spec.title = "Gravlox";
    spec.width = 1600;
    spec.height = 900;
    spec.min_width = 1024;
    spec.min_height = 600;
    spec.visible = true;
    spec.decorations = true;
    spec.resizable = true;
    spec.gpu_compositing = true;  // the arcade draws a 3D scene
    spec.init_scripts = {mode_script(mode)};
    return spec;
}

base::Status open_gravlox_window(context::AppContext& app, const std::optional<std::string>& mode) {
    auto& web = app.platform().web;
    if (web.has_window(gravlox_window_label)) {
        (void)web.window_op(gravlox_window_label, platform::WindowOp::unminimise);
        (void)web.window_op(gravlox_window_label, platform::WindowOp::show);
        (void)web.window_op(gravlox_window_label, platform::WindowOp::focus);
        return {};
    }
    auto spec = gravlox_window_spec(mode);
    // Destroying the window ends the co-op connection without an event and gives the presence back to
    // the launcher window; the listener keeps no state of its own.
    spec.on_destroyed = [] { on_gravlox_window_destroyed(); };
    auto built = web.create_window(spec);
    if (!built) {
        const auto& e = built.error();
        std::string reason = e.detail.empty() ? e.message : e.message + ": " + e.detail;
        return base::Error::local(std::string(open_failed) + reason);
    }
    return {};
}

void register_gravlox_window_command(context::AppContext& app) {
    app.dispatcher().add_async("gravlox_window", [](context::AppContext& a, bridge::Args args) -> base::Task<bridge::Outcome> {
        std::optional<std::string> mode;
        if (!args.opt_text("mode", mode)) co_return args.failure();
        // Window work runs on the shell's ui thread, one body at a time: of two calls racing while no
        // arcade window exists, the second finds the first one's window and only restores it.
        struct Done {
            std::optional<base::Status> status;
            base::WakeSignal signal;
        };
        auto done = std::make_shared<Done>();
        context::AppContext* app_ptr = &a;
        a.platform().web.post([done, app_ptr, mode = std::move(mode)] {
            done->status = open_gravlox_window(*app_ptr, mode);
            done->signal.notify();
        });
        co_await done->signal.wait();
        if (!done->status || !*done->status) {
            co_return bridge::Outcome::error(done->status ? done->status->error()
                                                          : base::Error::local(std::string(open_failed) + "the shell stopped"));
        }
        co_return bridge::Outcome::success();
    });
}

}  // namespace korvi::gravlox
