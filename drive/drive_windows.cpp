#include "drive/drive_windows.hpp"

#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "app/app.hpp"
#include "config/app_config.hpp"
#include "app/setup.hpp"
#include "base/async.hpp"
#include "bridge/ipc.hpp"
#include "drive/drive_io.hpp"
#include "drive/drive_tray.hpp"
#include "linux/web_host_webkitgtk.hpp"
#include "linux/process_list_proc.hpp"
#include "null/null_platform.hpp"

namespace korvi::drive {

int run_with_windows(const DriveOptions& opts, int argc, char** argv) {
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "korvi-drive: --windows needs a display\n");
        return 2;
    }
    shell::GtkWebHost web;  // the web views keep nothing between runs
    shell::NullOpener opener;
    shell::NullAutostart autostart;
    DriveTray tray;
    shell::NullCredentialStore credentials;
    platform::Platform plat{web, opener, autostart, tray, credentials};
    shell::ProcProcessList processes;
    platform::install_process_list(&processes);

    web.on_emit = print_event;

    base::Runtime runtime(2, 4);
    app::App application(plat, runtime, app_options(opts, argc, argv));

    web.on_message = [&application](const bridge::Caller& caller, std::string message, bridge::Reply reply) {
        bridge::handle_ipc_message(application, caller, message, reply);
    };
    web.on_close_request = [&application](std::string_view label) {
        return label == app::main_window_label && application.on_main_close_request &&
               application.on_main_close_request();
    };
    if (auto started = app::setup(application); !started) {
        std::fprintf(stderr, "korvi-drive: %s\n", started.error().message.c_str());
        return 1;
    }

    // Standard input is read on a thread of its own; the requests run on the GTK thread.
    std::thread([&web, &application] {
        serve_requests(application, [] { return false; });
        web.quit(0);
    }).detach();

    int code = web.run();
    runtime.stop();
    std::fflush(stdout);
    // The reader thread may still wait on standard input: end without unwinding it.
    _exit(code);
}

}  // namespace korvi::drive
