#pragma once
// Command-line flags of korvi-drive.

#include <filesystem>
#include <string>

#include "app/app.hpp"
#include "base/result.hpp"

namespace korvi::drive {

struct DriveOptions {
    std::filesystem::path data_dir;
    app::TestOverrides test;
    std::filesystem::path opener_log;  // empty: the opener refuses, as in any headless run
    bool keyring = false;              // the desktop's Secret Service holds the session tokens
    bool desktop_opener = false;       // links and link-handler probes through the desktop's handlers (GIO)
    bool windows = false;
    bool x11_windows = false;          // headless: list the desktop's X11 windows (title scan, focus_game)
    bool process_table = false;        // the process list is this machine's (/proc), not the scripted one
    bool notifications = false;        // toasts go to the session bus's notification server
    bool recorder = false;             // the clip recorder's real X11, libavcodec and PulseAudio layers
    std::filesystem::path sound_log;   // sounds played are recorded here (and their bytes beside it)
    std::filesystem::path chime_dump;  // each clip save chime is written here instead of played
    std::filesystem::path probe;  // with --windows: a script injected into the windows at document start
    std::filesystem::path shots;  // with --windows: where korviProbe.shot(name) saves its pictures
    bool help = false;
};

inline constexpr const char* usage_text =
    "usage: korvi-drive [--data-dir DIR] [--connect HOST:443=127.0.0.1:PORT]... [--ca FILE]\n"
    "                   [--time-scale N] [--opener-log FILE | --desktop-opener] [--keyring]\n"
    "                   [--x11-windows] [--process-table] [--notifications] [--recorder]\n"
    "                   [--sound-log FILE] [--chime-dump FILE]\n"
    "                   [--catalog-pubkey FILE] [--update-pubkey FILE] [--resolve HOST=ADDR|none|hang[@MS]]...\n"
    "                   [--windows [--probe FILE] [--shots DIR]]\n"
    "Reads one JSON request per line on standard input, {\"id\", \"window\", \"cmd\", \"args\"}, and\n"
    "writes one JSON line per answer ({\"id\", \"ok\"} or {\"id\", \"err\"}) and per event\n"
    "({\"event\", \"payload\", \"target\"}). The tray icon prints {\"tray\": {\"tooltip\", \"menu\"}} after each\n"
    "change and is clicked with {\"id\", \"tray\": \"activate\"} or {\"id\", \"tray\": \"item\", \"item\": ID},\n"
    "answered {\"id\", \"ok\": null} once handled. {\"id\", \"idle\": SECONDS} sets how long the player has been\n"
    "without input (the chat's idle status), answered {\"id\", \"ok\": null}. Headless, a window's visibility prints as\n"
    "{\"window\": {\"label\", \"visible\"}} when it changes. Exits when standard input closes or the\n"
    "launcher quits. --desktop-opener opens links through the desktop's registered handlers (GIO,\n"
    "xdg-mime) and asks them whether a scheme such as fivem: has one; programs (the game) are started\n"
    "for real, by argument vector.\n"
    "--notifications shows toasts through the session bus's notification server (org.freedesktop.\n"
    "Notifications); without it nothing is shown. --sound-log FILE appends {\"sound\", \"bytes\", \"at\"}\n"
    "to FILE for each sound played and writes each sound's bytes once beside it (FILE.<name>.wav with\n"
    "FILE's extension replaced). --chime-dump FILE writes each clip save chime's WAV to FILE (replacing it)\n"
    "instead of playing it. --recorder runs the clip recorder on this desktop: the window in front, the\n"
    "save-clip hot key and the game window's picture through $DISPLAY, H.264 and AAC through libavcodec,\n"
    "the sound of PulseAudio's default sink; without it no window is ever in front of the recorder.\n"
    "{\"id\", \"ringFeed\": {\"file\": MP4, \"gapMs\": [[atMs, lengthMs], ...], \"formatAtMs\": MS}}\n"
    "fills the replay buffer from a clip file with capture times ending now (pauses inserted before the\n"
    "given media times, a restarted encoder from formatAtMs), answered {\"video\", \"audio\", \"heldSeconds\"}.\n"
    "At start the driver prints {\"clipMedia\": BASE}, the loopback clip media base of the run. Headless without --x11-windows, {\"id\", \"desktop\": {\"foreground\":\n"
    "\"game\"|\"launcher\"|\"other\", \"gameRunning\": bool, \"fullscreen\": bool}} sets the desktop's\n"
    "facts (members optional); gameRunning adds a process named like the game for the game watcher.\n"
    "The process list that the game watcher reads holds only that scripted game, or nothing with\n"
    "--windows or --x11-windows, unless --process-table adds this machine's process table (/proc) as the\n"
    "launcher reads it (tests run such drivers in a private PID namespace of their own).\n"
    "With --windows, --probe FILE runs the script at document start in the pages of the run, with\n"
    "korviProbe.report(value) printing {\"probe\": value} and korviProbe.shot(name) saving a PNG of the\n"
    "main window's web view in the --shots folder (both answer promises; only the main window's count);\n"
    "korviProbe also carries the kit the probe scripts share (waitFor, type, signIn, run, ...).\n";

base::Result<DriveOptions> parse_drive_options(int argc, char** argv);

}  // namespace korvi::drive
