#include "prefs/prefs_commands.hpp"

#include "context/app_context.hpp"
#include "api/backend_request.hpp"
#include "channels/presence_channel.hpp"
#include "base/json_strict.hpp"
#include "base/log.hpp"
#include "notify/notify_state.hpp"
#include "prefs/prefs_reader.hpp"
#include "prefs/prefs_store.hpp"
#include "prefs/prefs_texts.hpp"
#include "prefs/prefs_validate.hpp"
#include "tray/tray_controller.hpp"

namespace korvi::prefs {

namespace {

using bridge::Args;
using bridge::Outcome;

/// The arcade window may only change its own profile.
constexpr std::string_view arcade_window = "gravlox";

Outcome get_prefs(context::AppContext& app, Args&) { return Outcome::success(prefs_json(prefs_snapshot(app))); }

/// Applies the start-with-Windows switch before anything is saved. Answers whether the registration
/// was changed (and must be undone if the save fails), or the refusal.
base::Result<bool> apply_autostart(context::AppContext& app, bool now, bool before) {
    if (!now && !before) return false;
    auto& autostart = app.platform().autostart;
    auto st = now ? autostart.enable() : autostart.disable();
    if (!st) {
        // Re-registering an unchanged "on" repairs a lost entry when it can; failing to is harmless.
        if (now == before) {
            base::log_warn("prefs", "start-up entry not refreshed: " + st.error().detail);
            return false;
        }
        return base::Error::local(texts::autostart_refused, st.error().detail);
    }
    return now != before;
}

void undo_autostart(context::AppContext& app, bool before) {
    auto& autostart = app.platform().autostart;
    auto st = before ? autostart.enable() : autostart.disable();
    if (!st) base::log_warn("prefs", "start-up entry not restored: " + st.error().detail);
}

/// What a saved change sets in motion at once; everything else reads the record at its next use.
void announce_change(context::AppContext& app, const Prefs& old, const Prefs& now) {
    if (now.discordPresence != old.discordPresence)
        channels::send_presence_message({channels::PresenceMsg::SetEnabled{now.discordPresence}});
    if (now.discordShowCharacter != old.discordShowCharacter) {
        channels::send_presence_message({channels::PresenceMsg::SetShowCharacter{now.discordShowCharacter}});
        if (!now.discordShowCharacter) channels::send_presence_message({channels::PresenceMsg::Character{std::nullopt}});
    }
    if (now.language != old.language) tray::refresh_tray_menu(app);
    // Held-back toasts must not surface once notifications are off or do-not-disturb is on.
    if (!now.notifyEnabled || now.notifyDnd) notify::discard_parked_toasts();
}

Outcome set_prefs(context::AppContext& app, Args& args) {
    const base::Json* arg = args.require("prefs");
    if (!arg) return args.failure();
    auto read = read_prefs(*arg);
    if (!read) {
        args.fail("prefs", read.error().message);
        return args.failure();
    }

    PrefsStore& store = app.prefs();
    auto lock = store.lock_changes();
    const Prefs old = store.snapshot();

    Prefs wanted;
    if (args.caller_label() == arcade_window) {
        auto checked = validate_prefs(std::move(*read));
        if (!checked) return Outcome::error(checked.error());
        wanted = old;
        wanted.gravlox = std::move(checked->gravlox);
    } else {
        wanted = std::move(*read);
        // Only the Windows Hello confirmation changes this one.
        wanted.approvalsHello = old.approvalsHello;
        // While the arcade window is open it alone writes the arcade profile; another window's copy may
        // not have heard of its latest save yet and must not roll it back.
        if (app.platform().web.has_window(arcade_window)) wanted.gravlox = old.gravlox;
    }
    auto valid = validate_prefs(std::move(wanted));
    if (!valid) return Outcome::error(valid.error());

    auto switched = apply_autostart(app, valid->startWithWindows, old.startWithWindows);
    if (!switched) return Outcome::error(switched.error());

    auto saved = write_prefs(app, std::move(*valid));
    if (!saved) {
        if (*switched) undo_autostart(app, old.startWithWindows);
        return Outcome::error(saved.error());
    }

    announce_change(app, old, *saved);
    emit_prefs_changed(app, *saved);
    // The phone tasks look at the chosen characters again at once.
    api::wake_phone_tasks();
    return Outcome::success(prefs_json(*saved));
}

}  // namespace

void register_prefs_commands(context::AppContext& app) {
    auto& d = app.dispatcher();
    d.add_sync("get_prefs", get_prefs);
    d.add_sync("set_prefs", set_prefs);
}

}  // namespace korvi::prefs
