/*
 * Brings the launcher up in one fixed sequence, and holds the rules for closing and hiding its
 * main window. setup() loads the preferences first, since the later steps read them, then moves an
 * old stored token into the session, opens the clip media server and builds the window. Only after
 * that come the tray, presence, watchers and background tasks. A failed window build returns
 * early, so none of those are started; failures of the clip server, tray and presence are logged
 * and passed over.
 */
#include "app/setup.hpp"

#include "app/app.hpp"
#include "approvals/open_approvals.hpp"
#include "chat/chat_keeper.hpp"
#include "chat/gateway_commands.hpp"
#include "chat/gateway_connection.hpp"
#include "chat/gateway_idle.hpp"
#include "clips/clip_library.hpp"
#include "clips/clip_media_server.hpp"
#include "clips/recorder_control.hpp"
#include "anticheat/game_watcher.hpp"
#include "config/app_config.hpp"
#include "crashes/crash_watcher.hpp"
#include "notify/notification_stream.hpp"
#include "notify/notify_delivery.hpp"
#include "notify/phone_presence.hpp"
#include "store/kv_store.hpp"
#include "channels/presence_channel.hpp"
#include "base/clock.hpp"
#include "base/log.hpp"
#include "prefs/prefs_store.hpp"
#include "presence/presence_poll.hpp"
#include "presence/presence_thread.hpp"
#include "session/session_secrets.hpp"
#include "session/session_store.hpp"
#include "tray/tray_controller.hpp"
#include "updater/update_loop.hpp"

namespace korvi::app {

namespace {

constexpr std::string_view legacy_token_key = "auth.token";
constexpr std::string_view legacy_prefs_key = "prefs";

// Stores an old token as region en's session, giving up silently at the first condition that
// fails. The caller still owns the token text and wipes it afterwards.
void adopt_legacy_token(App& app, std::string_view token) {
    if (!session::is_valid_session_token(token)) return;
    if (session::session_token(base::Region::en)) return;  // an existing session wins
    auto persisted = session::store_session_token(base::Region::en, token);
    if (!persisted) return;
    session::SessionMeta meta;
    // The old store yields only a token, so the name and player id are left blank and the issue
    // time is the moment of migration, not of the original sign-in.
    meta.username = "";
    meta.player_id = 0;
    meta.issued_at_ms = static_cast<std::uint64_t>(base::now_unix_ms());
    // Dereferences the result of store_session_token: success alone does not mean the token was
    // persisted, so the answer is recorded in the metadata.
    meta.persisted = *persisted;
    session::write_session_meta(app, base::Region::en, meta);
}

// Leftovers of interrupted clip writes go (nothing writes clips yet), then the loopback door to clip
// media opens; its origin joins the security policy before any window is built.
void start_clip_library(App& app) {
    if (auto folder = clips::clips_folder(app)) clips::remove_leftover_clip_files(*folder);
    auto prefs = app.shared_prefs();
    // The callback holds its own shared reference to the preferences, so they outlive the server's
    // use of them. It takes a new snapshot on each call, so a changed clip folder counts from the
    // next call on.
    auto server = clips::ClipMediaServer::start([prefs] { return clips::clips_folder(prefs->snapshot().clips.folder); });
    if (!server) {
        base::log_warn("setup", "clip videos cannot play: " + server.error().detail);
        return;
    }
    // Has to precede the next line, which moves the server out of this result.
    config::set_clip_media_origin((*server)->origin());
    app.keep_clip_media(std::move(*server));
}

base::Status build_main_window(App& app) {
    platform::WindowSpec spec = config::main_window_spec();
    // The script is added to the spec before create_window, as the page needs the base when its
    // own scripts run. dump() turns the base into a quoted and escaped literal, so its characters
    // cannot break the assignment.
    if (const std::string base = app.clip_media_base(); !base.empty())
        spec.init_scripts.push_back("window.__KORVI_CLIP_MEDIA__ = " + nlohmann::json(base).dump() + ";");
    // show_main_window and main_close_requested address the window by main_window_label, so a spec
    // with another label would leave them without a target.
    if (spec.label != main_window_label)
        return base::Error::local("The main window is missing from the shell's configuration file");
    auto built = app.platform().web.create_window(spec);
    if (!built) return built.error();
    // Capturing app by reference works because the handler is stored in app itself and so does not
    // outlast it.
    app.on_main_close_request = [&app] { return main_close_requested(app); };
    return {};
}

void show_main_window(App& app) {
    // A hidden start leaves the window built but not shown, so the close rule and the interface
    // are in place when it is first opened.
    if (start_hidden(app)) return;
    auto& web = app.platform().web;
    (void)web.window_op(main_window_label, platform::WindowOp::show);
    (void)web.window_op(main_window_label, platform::WindowOp::focus);
}

}  // namespace

void migrate_legacy_store(App& app) {
    auto dir = app.data_dir();
    if (!dir) return;
    // Taken before the file is opened and kept in a local until the function returns, so reading,
    // removing and saving all fall within its lifetime.
    auto lock = store::KvStore::lock_file(*dir, legacy_store_file);
    auto store = store::KvStore::open(*dir, legacy_store_file);
    if (!store) return;
    auto value = store->get(legacy_token_key);
    // Returning here leaves the file untouched, the old preferences included: cleaning up happens
    // only when a token text was found.
    if (!value || !value->is_string()) return;
    std::string token = value->get<std::string>();
    // token already has its own copy of the text, so the string inside value can be wiped now; the
    // copy is wiped once adopt_legacy_token is done with it.
    base::wipe_string(value->get_ref<std::string&>());
    adopt_legacy_token(app, token);
    base::wipe_string(token);

    // Both keys go even if the token was invalid or an existing session won, so it is not examined
    // again at the next start. The removals reach the disk only through save().
    store->remove(legacy_token_key);
    store->remove(legacy_prefs_key);
    if (auto st = store->save(); !st) base::log_warn("setup", "could not clean the old store: " + st.error().detail);
}

bool main_close_requested(App& app) {
    // Read anew at each close, so a change of the setting applies without a restart.
    if (prefs::prefs_snapshot(app).closeToTray) {
        (void)app.platform().web.window_op(main_window_label, platform::WindowOp::hide);
        return true;
    }
    channels::stop_presence();
    // Closing the main window ends the launcher, the arcade window with it.
    app.quit(0);
    // False lets the close proceed; true above would have prevented it.
    return false;
}

bool start_hidden(App& app) { return app.started_by_autostart() && prefs::prefs_snapshot(app).startMinimised; }

base::Status setup(App& app) {
    // These three steps must come before the window: the clip library reads the preferences, and
    // the window takes its media base from the server started here.
    prefs::load_prefs(app);
    migrate_legacy_store(app);
    start_clip_library(app);
    if (auto st = build_main_window(app); !st) return st;
    show_main_window(app);
    if (auto tray = tray::start_tray(app); !tray)
        base::log_warn("setup", "running without a tray icon: " + tray.error().detail);
    if (auto presence = presence::start_discord_presence(app.shared_prefs()); !presence)
        base::log_warn("setup", "running without Discord presence: " + presence.error().detail);
    // Then the game watcher and the update check loop; the background tasks and the clip recorder
    // follow, in that order.
    app.keep_game_watcher(anticheat::start_game_watcher(app));
    updater::spawn_update_check_loop(app);
    presence::spawn_presence_poll(app);
    for (base::Region region : base::all_regions) notify::spawn_notification_stream(app, region);
    notify::spawn_toast_pump(app);
    chat::spawn_attest_task(app);
    // The connection and its idle watcher are started only when the gateway was installed; the
    // steps after them run either way.
    if (chat::install_chat_gateway(app)) {
        chat::spawn_gateway(app);
        chat::spawn_idle_watcher(app);
    }
    approvals::spawn_approval_sweeper(app);
    for (base::Region region : base::all_regions) notify::spawn_phone_task(app, region);
    crashes::spawn_crash_watch(app);
    app.keep_clip_recorder(clips::start_clip_recorder(app));
    return {};
}

}  // namespace korvi::app
