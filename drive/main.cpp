// korvi-drive: the headless driver of the launcher's core. Reads one JSON request per line on standard
// input and writes one JSON line per answer and per event on standard output:
//   in:  {"id": 1, "window": "main", "cmd": "get_prefs", "args": {}}
//   out: {"id": 1, "ok": <answer>} | {"id": 1, "err": <failure>} | {"event": name, "payload": ..., "target": label or "*"}
// The tray icon is clicked with {"id": 2, "tray": "activate"} or {"id": 3, "tray": "item", "item": "quit"}
// and printed as {"tray": {"tooltip", "menu"}}; headless, a window's visibility as {"window": {"label", "visible"}}.
// Exits when standard input closes, after the calls in flight have answered, or when the launcher quits.
// This is a test build: the connect map, the extra CA and the time scale exist only here.

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "app/app.hpp"
#include "app/setup.hpp"
#include "base/clock.hpp"
#include "base/json_strict.hpp"
#include "base/library_memory.hpp"
#include "channels/presence_channel.hpp"
#include "drive/drive_desktop.hpp"
#include "drive/drive_io.hpp"
#include "drive/drive_opener.hpp"
#include "drive/drive_sound.hpp"
#include "drive/drive_options.hpp"
#include "drive/drive_tray.hpp"
#include "drive/drive_web_host.hpp"
#if KORVI_DRIVE_X11
#include "linux/process_list_proc.hpp"
#include "linux/program_launcher_spawn.hpp"
#include "linux/window_finder_x11.hpp"
#endif
#include "null/null_platform.hpp"
#ifndef KORVI_DRIVE_X11
#define KORVI_DRIVE_X11 0
#endif
#ifndef KORVI_DRIVE_KEYRING
#define KORVI_DRIVE_KEYRING 0
#endif
#ifndef KORVI_DRIVE_NOTIFY
#define KORVI_DRIVE_NOTIFY 0
#endif
#if KORVI_DRIVE_NOTIFY
#include "linux/notifier_gdbus.hpp"
#endif
#ifndef KORVI_DRIVE_GIO
#define KORVI_DRIVE_GIO 0
#endif
#if KORVI_DRIVE_GIO
#include "linux/opener_gio.hpp"
#include "linux/trash_gio.hpp"
#endif
#if KORVI_DRIVE_KEYRING
#include "linux/credential_store_libsecret.hpp"
#endif
#if KORVI_DRIVE_RECORDER
#include "linux/recorder_loader.hpp"
#endif

int main(int argc, char** argv) {
    using namespace korvi;
    base::install_wiping_library_allocators();
    auto parsed = drive::parse_drive_options(argc, argv);
    if (!parsed) {
        std::fprintf(stderr, "korvi-drive: %s\n%s", parsed.error().message.c_str(), drive::usage_text);
        return 2;
    }
    drive::DriveOptions opts = std::move(*parsed);
    if (opts.help) {
        std::fputs(drive::usage_text, stdout);
        return 0;
    }
    // Every timer, window and time-out of the core reads the process clock.
    base::set_time_scale(opts.test.time_scale);
    if (opts.windows) {
#if KORVI_DRIVE_WINDOWS
        // The run with windows is a program of its own beside this one (see drive/CMakeLists.txt).
        std::error_code ec;
        const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
        const std::string windowed = (ec ? std::filesystem::path(argv[0]) : self).parent_path() / "korvi-drive-windows";
        ::execv(windowed.c_str(), argv);
        std::fprintf(stderr, "korvi-drive: cannot start %s: %s\n", windowed.c_str(), std::strerror(errno));
        return 2;
#else
        std::fprintf(stderr, "korvi-drive: --windows needs the desktop shell, which this build lacks\n");
        return 2;
#endif
    }

    if (opts.keyring && !KORVI_DRIVE_KEYRING) {
        std::fprintf(stderr, "korvi-drive: --keyring needs libsecret, which this build lacks\n");
        return 2;
    }
    drive::DriveWebHost web;
    if (opts.desktop_opener && !KORVI_DRIVE_GIO) {
        std::fprintf(stderr, "korvi-drive: --desktop-opener needs GIO, which this build lacks\n");
        return 2;
    }
    drive::DriveOpener log_opener(opts.opener_log);
#if KORVI_DRIVE_GIO
    shell::GioOpener desktop_opener;
    platform::Opener& opener = opts.desktop_opener ? static_cast<platform::Opener&>(desktop_opener)
                                                   : static_cast<platform::Opener&>(log_opener);
    // Deleted clips go to the fixture home's Trash for real.
    shell::GioTrash trash;
    platform::install_trash(&trash);
#else
    platform::Opener& opener = log_opener;
#endif
    shell::NullAutostart autostart;
    drive::DriveTray tray;
    shell::NullCredentialStore no_credentials;
#if KORVI_DRIVE_KEYRING
    shell::LibsecretCredentialStore keyring;
    platform::CredentialStore& credentials = opts.keyring ? static_cast<platform::CredentialStore&>(keyring)
                                                          : static_cast<platform::CredentialStore&>(no_credentials);
#else
    platform::CredentialStore& credentials = no_credentials;
#endif
    platform::Platform plat{web, opener, autostart, tray, credentials};
    shell::NullScreenCapture no_screen_capture;
    platform::install_screen_capture(&no_screen_capture);

#if KORVI_DRIVE_X11
    // The game watcher reads this machine's process table only with --process-table (the tests that ask
    // for it run in a private PID namespace); otherwise only the scripted facts' game runs. With
    // --x11-windows the title scan and focus_game see the desktop's windows without any GTK window of ours.
    shell::ProcProcessList processes;
    platform::ProcessList* machine_processes = opts.process_table ? &processes : nullptr;
    // Play starts the program at the configured path for real (tests give it a fixture game).
    shell::SpawnProgramLauncher programs;
    platform::install_program_launcher(&programs);
    shell::X11WindowFinder x11_windows;
#else
    platform::ProcessList* machine_processes = nullptr;
    if (opts.x11_windows || opts.process_table) {
        std::fprintf(stderr, "korvi-drive: %s needs the desktop shell, which this build lacks\n",
                     opts.x11_windows ? "--x11-windows" : "--process-table");
        return 2;
    }
#endif
    // Without --x11-windows the desktop's facts are scripted ({"desktop": ...} lines).
    drive::DriveDesktop scripted_desktop(machine_processes);
    drive::DriveDesktop* desktop = nullptr;
#if KORVI_DRIVE_X11
    if (opts.x11_windows) {
        platform::install_window_finder(&x11_windows);
        platform::install_process_list(machine_processes);
    }
#endif
    if (!opts.x11_windows) {
        desktop = &scripted_desktop;
        platform::install_window_finder(desktop);
        platform::install_process_list(desktop);
    }

    if (opts.notifications && !KORVI_DRIVE_NOTIFY) {
        std::fprintf(stderr, "korvi-drive: --notifications needs GDBus, which this build lacks\n");
        return 2;
    }
#if KORVI_DRIVE_NOTIFY
    std::optional<shell::GdbusNotifier> bus_notifier;
    if (opts.notifications) {
        bus_notifier.emplace();
        platform::install_notifier(&*bus_notifier);
    }
#endif
    std::optional<drive::DriveSoundLog> sound_log;
    if (!opts.sound_log.empty()) {
        sound_log.emplace(opts.sound_log);
        platform::install_sound_player(&*sound_log);
    }
    std::optional<drive::DriveChimeDump> chime_dump;
    if (!opts.chime_dump.empty()) {
        chime_dump.emplace(opts.chime_dump, sound_log ? &*sound_log : nullptr);
        platform::install_sound_player(&*chime_dump);
    }

    if (opts.recorder) {
#if KORVI_DRIVE_RECORDER
        // The recorder's media layers, loaded only for this; they live until the process ends.
        std::string failure;
        platform::RecorderLayers* layers = shell::load_recorder_layers(failure);
        if (!layers) {
            std::fprintf(stderr, "korvi-drive: --recorder: %s\n", failure.c_str());
            return 2;
        }
        platform::install_recorder_layers(layers);
#else
        std::fprintf(stderr, "korvi-drive: --recorder needs the desktop shell, which this build lacks\n");
        return 2;
#endif
    }

    std::atomic<bool> quit_requested{false};
    web.on_emit = drive::print_event;
    web.on_quit = [&](int) {
        quit_requested = true;
        drive::stop_serving_requests();  // the launcher may quit from any thread while input waits
    };

    base::Runtime runtime(1, 4);
    app::App application(plat, runtime, drive::app_options(opts, argc, argv));
    if (auto started = app::setup(application); !started) {
        std::fprintf(stderr, "korvi-drive: %s\n", started.error().message.c_str());
        runtime.stop();
        return 1;
    }

    {
        base::OJson line = base::OJson::object();
        line["clipMedia"] = application.clip_media_base();
        drive::print_line(base::json_dump(line));
    }

    // The headless host runs posted work at once: every request runs on this thread.
    drive::serve_requests(application, [&] { return quit_requested.load(); }, desktop);
    // Input closed: end the presence thread in order (clear the activity, close Discord) as every way of
    // quitting the launcher does first. Left running, it would only see its channel go when the statics
    // are destroyed and then talk to Discord through libraries already torn down. A quit has done this.
    if (!quit_requested.load()) channels::stop_presence();
    runtime.stop();
    return 0;
}
