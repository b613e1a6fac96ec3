#include "launch/game_launch.hpp"

#include <system_error>
#include <utility>
#include <vector>

#include "base/last_launch.hpp"
#include "base/log.hpp"
#include "bridge/dispatcher.hpp"
#include "channels/presence_channel.hpp"
#include "config/app_config.hpp"
#include "context/app_context.hpp"
#include "fivem/fivem_paths.hpp"
#include "launch/launch_texts.hpp"
#include "mods/mods_view.hpp"
#include "platform/program_launcher.hpp"
#include "prefs/prefs_store.hpp"
#include "session/session_secrets.hpp"
#include "tray/tray_controller.hpp"
#include "updater/update_state.hpp"

namespace korvi::launch {

namespace {

// A session in one region is enough: the region about to be played is not compared with the one
// signed in to.
bool signed_in_anywhere() {
    for (base::Region r : base::all_regions) {
        if (session::session_token(r)) return true;  // the copy is wiped as it goes
    }
    return false;
}

// Hides the main window (with closeToTray) or minimises it, on the main thread; failures are ignored.
void step_aside(context::AppContext& app, bool hide) {
    auto& web = app.platform().web;
    web.post([&web, hide] {
        if (!web.has_window("main")) return;
        (void)web.window_op("main", hide ? platform::WindowOp::hide : platform::WindowOp::minimise);
    });
}

// Success here means the link was opened or the program was started, not that the server was
// reached. The path comes from the caller's preferences, so launch mode and path belong to the
// same snapshot.
base::Status start_fivem(context::AppContext& app, const prefs::Prefs& p, base::Region region) {
    const std::string address = server_address(region);
    if (p.launchMode == prefs::LaunchMode::protocol) {
        // Asked first so that a missing handler gets its own sentence, distinct from a handler
        // that exists but fails to open.
        if (!app.platform().opener.has_scheme_handler("fivem")) return base::Error::not_found(texts::fivem_handler_missing);
        if (auto opened = app.platform().opener.open_uri("fivem://connect/" + address); !opened)
            return base::Error::not_found(texts::fivem_not_started, opened.error().detail);
        return {};
    }
    const auto exe = p.fivemPath ? fivem::locate_fivem(std::string_view(*p.fivemPath)) : fivem::locate_fivem(std::nullopt);
    if (!exe) return base::Error::not_found(texts::fivem_exe_not_found);
    auto* programs = platform::program_launcher();
    if (!programs) return base::Error::not_found(texts::fivem_not_started, "no program launcher");
    // Two arguments, never one string: the address never meets a shell.
    if (auto started = programs->start(*exe, {"+connect", address}, exe->parent_path()); !started)
        return base::Error::not_found(texts::fivem_not_started, started.error().detail);
    return {};
}

bridge::Outcome as_outcome(const base::Status& s) {
    if (!s) return bridge::Outcome::error(s.error());
    return bridge::Outcome::success();
}

}  // namespace

std::string server_address(base::Region region) {
    switch (region) {
        case base::Region::en:
            return std::string(config::game_servers::host_en) + ":" + std::to_string(config::game_servers::port_en);
        case base::Region::bs:
            return std::string(config::game_servers::host_bs) + ":" + std::to_string(config::game_servers::port_bs);
        case base::Region::vc:
            return std::string(config::game_servers::host_vc) + ":" + std::to_string(config::game_servers::port_vc);
    }
    // Reached only by a value outside the three enumerators. With no default case, compilers can
    // warn when a new region is not handled above.
    return {};
}

std::string mta_link() { return "mtasa://" + std::string(config::game_servers::mta_host) + ":" + std::to_string(mta_port); }

bool fivem_protocol_registered(context::AppContext& app) { return app.platform().opener.has_scheme_handler("fivem"); }

// An executable at games/FiveM.exe gives games/FiveM.app/crashes.
std::optional<std::filesystem::path> fivem_crash_dir(context::AppContext& app) {
    const auto exe = fivem::locate_fivem(app);
    if (!exe) return std::nullopt;
    auto dir = exe->parent_path() / "FiveM.app" / "crashes";
    // With the error code overload, a folder that cannot be examined counts as absent instead of
    // throwing.
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) return std::nullopt;
    return dir;
}

// One lookup feeds both "installed" and "exePath", so they cannot disagree; when nothing is found
// the path is an explicit null and its key stays present.
nlohmann::ordered_json fivem_info(context::AppContext& app) {
    const auto exe = fivem::locate_fivem(app);
    nlohmann::ordered_json info;
    info["supported"] = true;
    info["installed"] = exe.has_value();
    info["exePath"] = exe ? nlohmann::ordered_json(exe->string()) : nlohmann::ordered_json(nullptr);
    info["protocolRegistered"] = fivem_protocol_registered(app);
    return info;
}

// Each check returns before anything has been started, so a refusal leaves no presence message and
// no recorded launch.
base::Status launch_game(context::AppContext& app, base::Region region) {
    if (!signed_in_anywhere()) return base::Error::session_expired(texts::sign_in_to_play);
    if (auto refused = mods::launch_mods_error(mods::missing_required_mods(app, region))) return *refused;
    if (updater::update_state_snapshot().phase == updater::UpdatePhase::ready)
        return base::Error::forbidden(texts::update_ready);
    // One snapshot serves the start and the window step below, so a settings change during the
    // launch cannot mix old and new values.
    const prefs::Prefs p = prefs::prefs_snapshot(app);
    if (auto started = start_fivem(app, p, region); !started) {
        // Only the detail goes to the log; the caller gets the whole error either way.
        if (!started.error().detail.empty())
            base::log_warn("launch", "the game did not start: " + started.error().detail);
        return started;
    }
    channels::send_presence_message(channels::PresenceMsg{channels::PresenceMsg::Launched{region}});
    base::record_last_launch(region);
    // closeToTray only chooses between hiding and minimising; without minimiseOnPlay the window
    // stays as it is.
    if (p.minimiseOnPlay) step_aside(app, p.closeToTray);
    return {};
}

base::Status open_mta(context::AppContext& app) {
    auto& opener = app.platform().opener;
    if (!opener.has_scheme_handler("mtasa")) return base::Error::not_found(texts::mta_handler_missing);
    if (auto opened = opener.open_uri(mta_link()); !opened)
        return base::Error::not_found(texts::mta_not_started, opened.error().detail);
    return {};
}

void register_launch_commands(context::AppContext& app) {
    auto& d = app.dispatcher();
    d.add_serial("launch_game", [](context::AppContext& a, bridge::Args& args) {
        // Only a starting value: when the argument cannot be read, the handler answers with the
        // failure and this region is never launched.
        base::Region region = base::Region::en;
        if (!args.region("region", region)) return args.failure();
        return as_outcome(launch_game(a, region));
    });
    d.add_serial("fivem_info",
                 [](context::AppContext& a, bridge::Args&) { return bridge::Outcome::success(fivem_info(a)); });
    d.add_sync("open_mta", [](context::AppContext& a, bridge::Args&) { return as_outcome(open_mta(a)); });

    // The tray's Play runs the same launch on the serial worker; a refusal comes back to the main
    // thread, which shows the main window with the reason. The session check reads only memory, so a
    // signed-out click answers at once.
    tray::set_launch_routine([](context::AppContext& a, base::Region region) -> base::Status {
        if (!signed_in_anywhere()) return base::Error::session_expired(texts::sign_in_to_play);
        // The success returned below means only that the launch was queued. launch_game checks the
        // session again, since it may have ended before the worker gets here. The context is held
        // by reference and must outlive the queued task.
        a.runtime().post_serial([&a, region] {
            auto started = launch_game(a, region);
            if (started) return;
            // The error is copied into the task because the local result is gone by the time the
            // main thread runs it.
            a.platform().web.post([&a, error = started.error()] { tray::show_launch_failure(a, error); });
        });
        return {};
    });
}

}  // namespace korvi::launch
