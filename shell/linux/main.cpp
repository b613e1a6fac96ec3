// dvn-launcher: the launcher's process entry on Linux. Order of start-up: single instance (a later
// start hands over and exits 0), the display, the context thread (8 MiB stack), the platform layers
// and the core, the main window (built hidden, then shown), the tray, then the GTK main loop.
// Anything that keeps the launcher from starting is fatal: a message on the standard error stream
// and an abort, before any window is shown.

#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "clips/clip_library.hpp"
#include "app/app_icon.hpp"
#include "config/app_config.hpp"
#include "config/assets.hpp"
#include "context/data_dir.hpp"
#include "app/setup.hpp"
#include "base/async.hpp"
#include "base/library_memory.hpp"
#include "base/log.hpp"
#include "base/secret.hpp"
#include "bridge/ipc.hpp"
#include "links/link_policy.hpp"
#include "linux/autostart_xdg.hpp"
#include "linux/context_thread.hpp"
#include "linux/credential_store_libsecret.hpp"
#include "linux/display_capture_webkit.hpp"
#include "linux/opener_gio.hpp"
#include "linux/trash_gio.hpp"
#include "linux/screen_cast_portal.hpp"
#include "linux/shell_texts.hpp"
#include "linux/single_instance.hpp"
#include "linux/single_instance_listener.hpp"
#include "linux/tray_ayatana.hpp"
#include "linux/tray_icon_file.hpp"
#include "linux/web_host_webkitgtk.hpp"
#include "linux/window_icon_gtk.hpp"
#include "linux/idle_time_x11.hpp"
#include "linux/window_finder_x11.hpp"
#include "linux/notifier_gdbus.hpp"
#include "linux/recorder_loader.hpp"
#include "linux/sound_player_pulse.hpp"
#include "linux/process_list_proc.hpp"
#include "linux/program_launcher_spawn.hpp"

namespace {

using namespace korvi;

// Writes `line` on the standard error stream and aborts: nothing unwinds.
[[noreturn]] void abort_with(std::string_view line) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    std::fflush(stderr);
    std::abort();
}

// A failure to build or run the application: the launcher's sentence followed by the error.
[[noreturn]] void fatal(std::string_view text) {
    abort_with(std::string(shell::texts::fatal_prefix) + ": " + std::string(text));
}

std::string current_dir() {
    std::error_code ec;
    auto p = std::filesystem::current_path(ec);
    return ec ? std::string() : p.string();
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything can reach libcurl or OpenSSL: their buffers are wiped when freed.
    base::install_wiping_library_allocators();
    std::vector<std::string> args(argv, argv + argc);

    // Single instance first: a later start hands its arguments to the running launcher and ends.
    std::optional<shell::InstanceClaim> claim;
    if (auto c = shell::InstanceClaim::claim(shell::instance_runtime_dir(), config::app_identifier); c) {
        if (c->role() == shell::InstanceClaim::Role::secondary) {
            if (!c->hand_over(shell::SecondStart{args, current_dir()}, 5000))
                base::log_warn("shell", "the running launcher did not answer");
            return 0;
        }
        claim.emplace(std::move(*c));
    } else {
        base::log_warn("shell", "running without the single-instance lock: " + c.error().message);
    }

    g_set_prgname(std::string(config::package_name).c_str());
    if (!gtk_init_check(&argc, &argv)) fatal(shell::texts::no_display);
    // The launcher's icon on every window and in the tray; without it start-up goes on all the same.
    if (!shell::install_window_icon()) base::log_warn("shell", "the windows keep the system's default icon");
    std::string tray_icon(shell::tray_fallback_icon_name);
    std::string tray_icon_path;
    if (auto dir = shell::write_tray_icon(shell::instance_runtime_dir() / config::app_identifier, shell::tray_icon_name,
                                          app::default_window_icon().png);
        dir) {
        tray_icon = shell::tray_icon_name;
        tray_icon_path = dir->string();
    } else {
        base::log_warn("shell", "the tray shows a stock icon: " + dir.error().message + " (" + dir.error().detail + ")");
    }

    // The application context: the compiled-in configuration and the embedded interface. Without its
    // thread the process ends with the bare sentence.
    if (auto st = shell::run_on_context_thread([] {
            (void)config::main_window_spec();
            (void)config::asset_count();
        });
        !st)
        abort_with(st.error().message);

    shell::WebHostOptions web_options;
    if (auto dir = context::launcher_data_dir(); dir) web_options.webview_data_dir = *dir / "webview";
    shell::GtkWebHost web(web_options);
    shell::GioOpener opener;
    shell::XdgAutostart autostart = shell::XdgAutostart::for_this_user();
    shell::AyatanaTray tray{tray_icon, tray_icon_path};
    shell::LibsecretCredentialStore credentials;
    platform::Platform plat{web, opener, autostart, tray, credentials};
    shell::ProcProcessList processes;
    platform::install_process_list(&processes);
    shell::SpawnProgramLauncher programs;
    platform::install_program_launcher(&programs);

    base::Runtime runtime(1, 4);
    app::AppOptions options;
    options.argv = args;
    app::App application(plat, runtime, std::move(options));

    web.on_message = [&application](const bridge::Caller& caller, std::string message, bridge::Reply reply) {
        bridge::handle_ipc_message(application, caller, message, reply);
        base::wipe_string(message);  // a sign-in's message holds the password
    };
    web.on_navigation = [&application](std::string_view label, std::string_view uri) {
        return links::on_navigation(application, label, uri);
    };
    web.on_user_media = [](std::string_view label, bool audio, bool video, bool display) {
        return links::decide_user_media(label, audio, video, display);
    };
    // Screen-capture requests reach the policy as their own kind, so media_share can arm its grant;
    // it offers sharing only when WebKitGTK and the desktop portal behind it can capture the screen.
    links::media_grants().set_screen_capture_hooked(true);
    shell::ScreenCastPortal screen_capture(shell::webkit_offers_display_capture());
    screen_capture.probe();
    platform::install_screen_capture(&screen_capture);
    web.on_new_window = [&application](std::string_view label, std::string_view uri) {
        links::on_new_window(application, label, uri);
    };
    shell::X11WindowFinder window_finder;
    platform::install_window_finder(&window_finder);
    shell::X11IdleTime idle_time;
    platform::install_idle_time(&idle_time);
    shell::GdbusNotifier notifier;
    platform::install_notifier(&notifier);
    shell::PulseSoundPlayer sounds;
    platform::install_sound_player(&sounds);
    // The recorder's media layers load on the recorder's own thread, off the window's way; static, as
    // the recorder's threads use them until the very end.
    static shell::LazyRecorderLayers recorder_layers;
    platform::install_recorder_layers(&recorder_layers);
    shell::GioTrash trash;
    platform::install_trash(&trash);
    // The start-up hook sets the main window's close rule (hide to the tray, or end the launcher).
    web.clip_media_folder = [&application] { return clips::clips_folder(application); };
    web.on_close_request = [&application](std::string_view label) {
        return label == app::main_window_label && application.on_main_close_request &&
               application.on_main_close_request();
    };

    // Preferences, the main window (built hidden, shown unless the start is minimised) and the tray.
    if (auto st = app::setup(application); !st)
        fatal(st.error().message + (st.error().detail.empty() ? "" : ": " + st.error().detail));

    std::optional<shell::SingleInstanceListener> listener;
    if (claim)
        listener.emplace(claim->listen_fd(),
                         [&web](const shell::SecondStart&) { web.bring_to_front(app::main_window_label); });

    int code = web.run();
    // Background threads and tasks are never joined: they end with the process.
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(code);
}
