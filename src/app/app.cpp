/*
 * Builds the application object by passing it, as the services' context, to one registration
 * function per feature, so the commands are in place once the constructor returns. The preferences
 * store is created before them and shared: App holds one reference, the context a plain pointer,
 * and shared_prefs() hands out more. setup() later creates the media server, game watcher and clip
 * recorder and gives them to the keep_ methods, which take ownership, so their lifetime ends with
 * App in reverse order of the members.
 */
#include "app/app.hpp"

#include "account/account_commands.hpp"
#include "anticheat/anticheat_commands.hpp"
#include "anticheat/game_watcher.hpp"
#include "api/api_commands.hpp"
#include "app/app_commands.hpp"
#include "approvals/approvals_commands.hpp"
#include "chat/chat_commands.hpp"
#include "chat/gateway_commands.hpp"
#include "clips/clip_commands.hpp"
#include "clips/clip_media_server.hpp"
#include "clips/recorder_control.hpp"
#include "clips/clip_share.hpp"
#include "crashes/crash_commands.hpp"
#include "device/legal_accept.hpp"
#include "feed/feed_commands.hpp"
#include "gravlox/gravlox_window.hpp"
#include "gravlox_net/coop_relay.hpp"
#include "http/http_test_seams.hpp"
#include "launch/game_launch.hpp"
#include "links/links_commands.hpp"
#include "logs/logs_commands.hpp"
#include "mods/mods_commands.hpp"
#include "netcheck/netcheck_commands.hpp"
#include "notify/notify_commands.hpp"
#include "prefs/prefs_commands.hpp"
#include "prefs/prefs_store.hpp"
#include "session/session_commands.hpp"
#include "tray/tray_controller.hpp"
#include "updater/updater_commands.hpp"
#include "wiki/wiki_commands.hpp"

namespace korvi::app {

App::App(platform::Platform& platform, base::Runtime& runtime, AppOptions options)
    : AppContext(platform, runtime, std::move(options)), prefs_store_(std::make_shared<prefs::PrefsStore>()) {
    // The context gets a plain pointer while prefs_store_ owns the object. It is set before the
    // first registration, so a register function that looks at the preferences pointer does not
    // find it unset.
    prefs_ = prefs_store_.get();
    register_app_commands(*this);
    prefs::register_prefs_commands(*this);
    session::register_session_commands(*this);
    device::register_device_commands(*this);
    tray::register_tray(*this);
    links::register_links_commands(*this);
    api::register_api_commands(*this);
    account::register_account_commands(*this);
    approvals::register_approvals_commands(*this);
    logs::register_logs_commands(*this);
    anticheat::register_anticheat_commands(*this);
    mods::register_mods_commands(*this);
    updater::register_updater_commands(*this);
    launch::register_launch_commands(*this);
    feed::register_feed_commands(*this);
    wiki::register_wiki_commands(*this);
    netcheck::register_netcheck_commands(*this);
    chat::register_chat_commands(*this);
    chat::register_gateway_commands(*this);
    crashes::register_crash_commands(*this);
    notify::register_notify_commands(*this);
    gravlox::register_gravlox_window_command(*this);
    gravlox_net::register_coop_commands(*this);
    clips::register_clip_commands(*this);
    clips::register_clip_share_command(*this);
    // The initializer list moved the options parameter into AppContext, so the overrides must be
    // read from the context; the parameter itself is left moved-from.
    http::install_test_overrides(AppContext::options().test);
}

// Defaulted here and not in the header, because the header only forward-declares the types behind
// the unique_ptr members, and deleting them needs the full definitions included above.
App::~App() = default;

void App::keep_clip_recorder(std::unique_ptr<clips::ClipRecorderThread> recorder) {
    clip_recorder_ = std::move(recorder);
}

void App::keep_clip_media(std::unique_ptr<clips::ClipMediaServer> server) { clip_media_ = std::move(server); }

// Stays empty until keep_clip_media has run, which setup does before it builds the main window;
// build_main_window adds no media script for an empty base.
std::string App::clip_media_base() const { return clip_media_ ? clip_media_->base() : std::string(); }

void App::keep_game_watcher(std::unique_ptr<anticheat::GameWatcherThread> watcher) { game_watcher_ = std::move(watcher); }

}  // namespace korvi::app
