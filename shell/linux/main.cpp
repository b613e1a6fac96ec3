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
#include "app/app_config.hpp"
#include "app/assets.hpp"
#include "app/data_dir.hpp"
#include "app/shutdown.hpp"
#include "base/async.hpp"
#include "base/log.hpp"
#include "bridge/ipc.hpp"
#include "linux/autostart_xdg.hpp"
#include "linux/context_thread.hpp"
#include "linux/opener_gio.hpp"
#include "linux/window_finder_x11.hpp"
#include "links/link_policy.hpp"
#include "linux/shell_texts.hpp"
#include "linux/single_instance.hpp"
#include "linux/single_instance_listener.hpp"
#include "linux/tray_ayatana.hpp"
#include "linux/web_host_webkitgtk.hpp"
#include "null/null_platform.hpp"

namespace {

using namespace korvi;

[[noreturn]] void fatal(std::string_view text) {
    std::fprintf(stderr, "%s: %.*s\n", std::string(shell::texts::fatal_prefix).c_str(), static_cast<int>(text.size()),
                 text.data());
    std::fflush(stderr);
    std::abort();
}

std::string current_dir() {
    std::error_code ec;
    auto p = std::filesystem::current_path(ec);
    return ec ? std::string() : p.string();
}

std::vector<platform::TrayItem> start_tray_menu() {
    return {
        {std::string(shell::texts::tray_open_id), std::string(shell::texts::tray_open_text)},
        {"", ""},
        {std::string(shell::texts::tray_quit_id), std::string(shell::texts::tray_quit_text)},
    };
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);

    // Single instance first: a later start hands its arguments to the running launcher and ends.
    std::optional<shell::InstanceClaim> claim;
    if (auto c = shell::InstanceClaim::claim(shell::instance_runtime_dir(), app::app_identifier); c) {
        if (c->role() == shell::InstanceClaim::Role::secondary) {
            if (!c->hand_over(shell::SecondStart{args, current_dir()}, 5000))
                base::log_warn("shell", "the running launcher did not answer");
            return 0;
        }
        claim.emplace(std::move(*c));
    } else {
        base::log_warn("shell", "running without the single-instance lock: " + c.error().message);
    }

    g_set_prgname(std::string(app::package_name).c_str());
    if (!gtk_init_check(&argc, &argv)) fatal(shell::texts::no_display);

    // The application context: the compiled-in configuration and the embedded interface.
    platform::WindowSpec main_spec;
    if (auto st = shell::run_on_context_thread([&] {
            main_spec = app::main_window_spec();
            (void)app::asset_count();
        });
        !st)
        fatal(st.error().message);

    shell::WebHostOptions web_options;
    if (auto dir = app::launcher_data_dir(); dir) web_options.webview_data_dir = *dir / "webview";
    shell::GtkWebHost web(web_options);
    shell::GioOpener opener;
    shell::XdgAutostart autostart = shell::XdgAutostart::for_this_user();
    shell::AyatanaTray tray{std::string(app::app_identifier)};
    shell::NullCredentialStore credentials;
    platform::Platform plat{web, opener, autostart, tray, credentials};

    base::Runtime runtime(2, 4);
    app::AppOptions options;
    options.argv = args;
    app::App application(plat, runtime, std::move(options));

    web.on_message = [&application](const bridge::Caller& caller, std::string message, bridge::Reply reply) {
        bridge::handle_ipc_message(application, caller, message, reply);
    };
    // Closing the main window keeps the launcher in the tray: that is the default of the preferences.
    application.on_main_close_request = [&web] {
        (void)web.window_op("main", platform::WindowOp::hide, nullptr);
        return true;
    };
    web.on_navigation = [&application](std::string_view label, std::string_view uri) {
        return links::on_navigation(application, label, uri);
    };
    web.on_new_window = [&application](std::string_view label, std::string_view uri) {
        links::on_new_window(application, label, uri);
    };
    shell::X11WindowFinder window_finder;
    platform::install_window_finder(&window_finder);
    web.on_close_request = [&application](std::string_view label) {
        return label == "main" && application.on_main_close_request && application.on_main_close_request();
    };

    if (auto st = web.create_window(main_spec); !st)
        fatal(st.error().message + (st.error().detail.empty() ? "" : ": " + st.error().detail));

    // Started by the desktop session with "start minimised" on, the window stays hidden; that
    // preference is off by default.
    const bool start_minimised = false;
    if (!(application.started_by_autostart() && start_minimised)) web.bring_to_front("main");

    tray.on_item = [&](const std::string& id) {
        if (id == shell::texts::tray_open_id) {
            web.bring_to_front("main");
        } else if (id == shell::texts::tray_quit_id) {
            app::stop_presence();
            application.quit(0);
        }
    };
    tray.on_activate = [&web] { web.bring_to_front("main"); };
    if (auto st = tray.show(start_tray_menu(), std::string(shell::texts::tray_tooltip)); !st)
        base::log_warn("shell", "no tray icon: " + st.error().message);

    std::optional<shell::SingleInstanceListener> listener;
    if (claim)
        listener.emplace(claim->listen_fd(), [&web](const shell::SecondStart&) { web.bring_to_front("main"); });

    int code = web.run();
    // Background threads and tasks are never joined: they end with the process.
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(code);
}
