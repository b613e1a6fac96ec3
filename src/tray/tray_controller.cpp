/*
 * Connects the tray icon to the rest of the launcher: clicks become window, launch, call or quit
 * actions, and chat reports become tooltip and menu updates. One mutex-guarded record remembers
 * what was last reported, so the menu and tooltip can be rebuilt without a new report. Functions
 * copy what they need under the mutex and release it before they build menus, post to the tray or
 * run the launch routine. Register first and start the tray afterwards, because registering resets
 * the record; until the tray has started, tooltip and menu updates are dropped.
 */
#include "tray/tray_controller.hpp"

#include <mutex>

#include "context/app_context.hpp"
#include "channels/presence_channel.hpp"
#include "session/session_secrets.hpp"
#include "tray/tray_menu.hpp"
#include "tray/tray_texts.hpp"
#include "notify/desktop_windows.hpp"

namespace korvi::tray {

namespace {

struct TrayState {
    std::mutex mutex;  // guards everything below; the call is compared and stored under it
    DesktopRecord record;
    LaunchRoutine launch;
};

TrayState& state() {
    static TrayState s;
    return s;
}

// Takes the mutex itself, and the mutex is not recursive, so call this, and set_tray_menu which
// uses it, only with the mutex free.
bool tray_shown() {
    std::lock_guard lock(state().mutex);
    return state().record.tray_shown;
}

void show_main(context::AppContext& app) {
    // Unminimise, show, focus; a missing window or a refused operation is ignored.
    notify::show_main_window(app);
}

/// The first check of the launch: some region, any region, has a session.
base::Status session_check(context::AppContext&, base::Region) {
    // Stops at the first region with a token, so the regions after it are not looked up. The
    // region the player picked plays no part in this check.
    for (base::Region r : base::all_regions) {
        if (session::session_token(r)) return {};  // the copy is wiped at once
    }
    return base::Error::session_expired(texts::sign_in_to_play);
}

}  // namespace

// Replaces the routine for later launches; one already running works on its own copy. An empty
// routine brings back the plain session check.
void set_launch_routine(LaunchRoutine routine) {
    std::lock_guard lock(state().mutex);
    state().launch = std::move(routine);
}

void set_tray_menu(context::AppContext& app, std::vector<platform::TrayItem> menu) {
    if (!tray_shown()) return;
    auto* tray = &app.platform().tray;
    // The menu is moved into the posted task, so the task owns it and does not depend on this
    // call's data. The tray is captured by address and must still exist when the task runs.
    app.platform().web.post([tray, menu = std::move(menu)] { tray->set_menu(menu); });
}

void refresh_tray_menu(context::AppContext& app) {
    const bool bosnian = tray_in_bosnian(app);
    std::optional<CallMenu> call;
    std::string tooltip;
    {
        // The block ends before set_tray_menu is called, since that locks the same mutex again.
        // The call and both counts are read under one lock, so they belong to the same report.
        std::lock_guard lock(state().mutex);
        if (!state().record.tray_shown) return;
        call = state().record.call;
        // The tooltip follows the language too, with the counts the chat last reported.
        tooltip = desktop_tooltip(state().record.mentions, state().record.unread, bosnian);
        state().record.tooltip = tooltip;
    }
    auto* tray = &app.platform().tray;
    app.platform().web.post([tray, tooltip] { tray->set_tooltip(tooltip); });
    set_tray_menu(app, build_tray_menu(bosnian, call));
}

base::Status start_tray(context::AppContext& app) {
    // Starts with no call section and the plain tooltip. The record is marked as shown only after
    // success, so a failed start leaves later updates switched off.
    auto shown = app.platform().tray.show(build_tray_menu(tray_in_bosnian(app), std::nullopt), std::string(texts::tooltip));
    if (!shown) return shown;
    std::lock_guard lock(state().mutex);
    state().record.tray_shown = true;
    state().record.tooltip = std::string(texts::tooltip);
    return {};
}

void launch_from_tray(context::AppContext& app, base::Region region) {
    LaunchRoutine launch;
    {
        std::lock_guard lock(state().mutex);
        // Copied so that the routine runs without the mutex. It may take long or call back into
        // functions here that lock, and a replacement installed meanwhile does not disturb it.
        launch = state().launch;
    }
    base::Status started = launch ? launch(app, region) : session_check(app, region);
    if (started) {
        // Until the launch routine is installed there is nothing to start: the main window's Play button
        // takes over.
        if (!launch) show_main(app);
        return;
    }
    show_launch_failure(app, started.error());
}

void show_launch_failure(context::AppContext& app, const base::Error& error) {
    show_main(app);
    nlohmann::json payload = nlohmann::json::object();
    payload["message"] = error.message;
    app.emit(launch_error_event, payload);
}

void on_tray_activate(context::AppContext& app) { show_main(app); }

// An id that matches none of the branches does nothing. The call entries only emit an event naming
// the action; the recorded call stays as it is until the next chat report.
void on_tray_item(context::AppContext& app, std::string_view id) {
    auto call_control = [&app](const char* action) {
        nlohmann::json payload = nlohmann::json::object();
        payload["action"] = action;
        app.emit(call_control_event, payload);
    };
    if (id == ids::open) {
        show_main(app);
    } else if (id == ids::quit) {
        // Presence is stopped before quitting is requested.
        channels::stop_presence();
        app.quit(0);
    } else if (id == ids::play_en) {
        launch_from_tray(app, base::Region::en);
    } else if (id == ids::play_vc) {
        launch_from_tray(app, base::Region::vc);
    } else if (id == ids::call_mute) {
        call_control("mute");
    } else if (id == ids::call_deafen) {
        call_control("deafen");
    } else if (id == ids::call_leave) {
        call_control("leave");
    }
}

// The name is checked before anything is stored, so a refused report leaves the record and the
// tray as they were.
base::Status apply_desktop_state(context::AppContext& app, const DesktopState& desktop) {
    if (desktop.call && !is_valid_call_name(desktop.call->name)) return base::Error::invalid(texts::bad_call_name);

    // Comes before the tray check, so the badge flag is recorded even when no tray is shown. It
    // depends on mentions alone: 0 mentions with 12 unread leaves it false.
    if (app.platform().web.has_window("main")) {
        std::lock_guard lock(state().mutex);
        state().record.badge = desktop.mentions > 0;
    }

    const bool bosnian = tray_in_bosnian(app);
    std::string tooltip = desktop_tooltip(desktop.mentions, desktop.unread, bosnian);
    if (!tray_shown()) return {};

    auto* tray = &app.platform().tray;
    app.platform().web.post([tray, tooltip] { tray->set_tooltip(tooltip); });
    bool changed = false;
    {
        std::lock_guard lock(state().mutex);
        state().record.tooltip = tooltip;
        state().record.mentions = desktop.mentions;
        state().record.unread = desktop.unread;
        // Compared before the old call is overwritten, under the same lock, so two reports at once
        // cannot both compare with the same old call. Going from 3 to 4 unread changes only the
        // tooltip, while muting the call also rebuilds the menu.
        changed = state().record.call != desktop.call;
        state().record.call = desktop.call;
    }
    if (changed) set_tray_menu(app, build_tray_menu(bosnian, desktop.call));
    return {};
}

DesktopRecord desktop_record() {
    std::lock_guard lock(state().mutex);
    return state().record;
}

void register_tray(context::AppContext& app) {
    {
        std::lock_guard lock(state().mutex);
        // Clears the shown flag, counts and call but keeps the launch routine, which may therefore
        // be installed before or after this.
        state().record = DesktopRecord{};
    }
    auto& tray = app.platform().tray;
    // Both callbacks keep a reference to app, so app must outlive their use by the tray.
    tray.on_item = [&app](const std::string& id) { on_tray_item(app, id); };
    tray.on_activate = [&app] { on_tray_activate(app); };

    app.dispatcher().add_sync("korvichat_desktop", [](context::AppContext& a, bridge::Args& args) {
        const nlohmann::json* value = args.require("state");
        if (!value) return args.failure();
        auto desktop = read_desktop_state(*value);
        if (!desktop) {
            // A malformed value is reported as a failure of the "state" argument, whereas a
            // refused call name is returned below as the command's own error.
            args.fail("state", desktop.error().message);
            return args.failure();
        }
        auto applied = apply_desktop_state(a, *desktop);
        if (!applied) return bridge::Outcome::error(applied.error());
        return bridge::Outcome::success();
    });
}

}  // namespace korvi::tray
