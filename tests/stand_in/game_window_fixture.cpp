// A stand-in for the game's window, built as "FiveM_b3095_GTAProcess": a 1280x720 X11 window that
// shows a frame counter on black and, once a second, turns white for 100 ms while a 1 kHz beep of
// 100 ms plays through PulseAudio's default sink. The flash is shown when the beep is heard (the
// sound server's latency is waited out), so a recording of both can be checked for sync.
// Usage: FiveM_b3095_GTAProcess [WIDTH HEIGHT [X Y]] [--undecorated] [--input-only] [--sound-channel
// POSITION]: X Y place the window there (the window manager is told the user chose the place);
// --undecorated asks for no frame; --input-only makes a window that has no picture at all; the beep
// plays on one speaker position (PulseAudio's name, e.g. front-center) instead of the default.
// Runs until killed, or until whoever started it ends (a test killed on its time-out leaves no window
// or key grab behind). With --hold-alt-f8 it shows no window and only holds a grab of Alt+F8 on the root
// window (another program owning the key). With --alt-f8-free it shows no window, tries that grab,
// lets it go at once and exits: 0 when the key was free, 1 when another program holds it.

#include <pulse/simple.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <atomic>
#include <csignal>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int rate = 48'000;
constexpr int chunk = 480;  // 10 ms

std::atomic<std::int64_t> flash_at_us{-1};  // when the current beep is heard, on Clock
std::atomic<bool> sound_ok{false};
std::string sound_channel;  // empty: the default mono stream

std::int64_t now_us() {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

// Plays silence with a beep in the first 100 ms of every second, and tells the window when each beep
// reaches the speakers. Reconnects when the sound server goes away.
void sound_loop() {
    for (;;) {
        pa_sample_spec spec{PA_SAMPLE_S16LE, rate, 1};
        pa_buffer_attr attr{static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(chunk * 2 * 4),
                            static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1)};
        pa_channel_map map;
        pa_channel_map_init_mono(&map);
        if (!sound_channel.empty()) map.map[0] = pa_channel_position_from_string(sound_channel.c_str());
        int err = 0;
        pa_simple* s = pa_simple_new(nullptr, "game fixture", PA_STREAM_PLAYBACK, nullptr, "beep", &spec,
                                     sound_channel.empty() ? nullptr : &map, &attr, &err);
        if (!s) {
            sound_ok = false;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            continue;
        }
        sound_ok = true;
        std::vector<std::int16_t> buf(chunk);
        std::int64_t n = 0;  // samples written
        for (;;) {
            const std::int64_t in_second = n % rate;
            if (in_second == 0) {
                pa_usec_t lat = pa_simple_get_latency(s, &err);
                flash_at_us = now_us() + static_cast<std::int64_t>(lat);
            }
            for (int i = 0; i < chunk; ++i) {
                const std::int64_t k = (n + i) % rate;
                buf[i] = k < rate / 10 ? static_cast<std::int16_t>(std::sin(2 * M_PI * 1000.0 * k / rate) * 16000) : 0;
            }
            if (pa_simple_write(s, buf.data(), buf.size() * 2, &err) < 0) break;
            n += chunk;
        }
        pa_simple_free(s);
        sound_ok = false;
    }
}

constexpr unsigned lock_masks[] = {0u, LockMask, Mod2Mask, LockMask | Mod2Mask};

void grab_alt_f8(Display* d) {
    const KeyCode code = XKeysymToKeycode(d, XK_F8);
    for (unsigned locks : lock_masks)
        XGrabKey(d, code, Mod1Mask | locks, DefaultRootWindow(d), True, GrabModeAsync, GrabModeAsync);
    XSync(d, False);
}

// A grab another client holds answers BadAccess.
bool refused = false;
int note_refusal(Display*, XErrorEvent* e) {
    if (e->error_code == BadAccess) refused = true;
    return 0;
}

}  // namespace

int hold_alt_f8() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return 1;
    grab_alt_f8(d);
    std::puts("held");
    std::fflush(stdout);
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(60));
}

int alt_f8_free() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return 2;
    XSetErrorHandler(note_refusal);
    grab_alt_f8(d);
    const KeyCode code = XKeysymToKeycode(d, XK_F8);
    for (unsigned locks : lock_masks) XUngrabKey(d, code, Mod1Mask | locks, DefaultRootWindow(d));
    XSync(d, False);  // let go before exiting, so whoever grabs next finds the key free
    XCloseDisplay(d);
    return refused ? 1 : 0;
}

int main(int argc, char** argv) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (argc > 1 && std::string(argv[1]) == "--hold-alt-f8") return hold_alt_f8();
    if (argc > 1 && std::string(argv[1]) == "--alt-f8-free") return alt_f8_free();
    std::vector<int> numbers;
    bool undecorated = false, input_only = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--undecorated") undecorated = true;
        else if (a == "--input-only") input_only = true;
        else if (a == "--sound-channel" && i + 1 < argc) sound_channel = argv[++i];
        else numbers.push_back(std::atoi(a.c_str()));
    }
    const int width = numbers.size() >= 2 ? numbers[0] : 1280;
    const int height = numbers.size() >= 2 ? numbers[1] : 720;
    const bool placed = numbers.size() >= 4;
    const int x = placed ? numbers[2] : 0;
    const int y = placed ? numbers[3] : 0;
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    const int screen = DefaultScreen(d);
    Window w = input_only ? XCreateWindow(d, RootWindow(d, screen), x, y, width, height, 0, 0, InputOnly,
                                          CopyFromParent, 0, nullptr)
                          : XCreateSimpleWindow(d, RootWindow(d, screen), x, y, width, height, 0,
                                                BlackPixel(d, screen), BlackPixel(d, screen));
    XStoreName(d, w, "FiveM - GTA V");
    const long pid = getpid();
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    XSizeHints hints{};
    hints.flags = PMinSize | PMaxSize | (placed ? USPosition : 0);
    hints.x = x;
    hints.y = y;
    hints.min_width = hints.max_width = width;
    hints.min_height = hints.max_height = height;
    XSetWMNormalHints(d, w, &hints);
    if (undecorated) {
        const long motif[5] = {2, 0, 0, 0, 0};  // flags: decorations; decorations: none
        const Atom hints_atom = XInternAtom(d, "_MOTIF_WM_HINTS", False);
        XChangeProperty(d, w, hints_atom, hints_atom, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(motif), 5);
    }
    XSelectInput(d, w, input_only ? StructureNotifyMask : ExposureMask | StructureNotifyMask);
    XMapRaised(d, w);
    XFlush(d);
    std::thread(sound_loop).detach();
    if (input_only) {
        for (;;) {
            XEvent e;
            XNextEvent(d, &e);
        }
    }
    GC gc = XCreateGC(d, w, 0, nullptr);

    std::uint64_t frame = 0;
    for (;;) {
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
        }
        const std::int64_t t = now_us();
        const std::int64_t f = flash_at_us.load();
        const bool white = f >= 0 && t >= f && t < f + 100'000;
        XSetForeground(d, gc, white ? WhitePixel(d, screen) : BlackPixel(d, screen));
        XFillRectangle(d, w, gc, 0, 0, width, height);
        XSetForeground(d, gc, white ? BlackPixel(d, screen) : WhitePixel(d, screen));
        const std::string text = "frame " + std::to_string(frame++) + (sound_ok ? "" : " (no sound)");
        XDrawString(d, w, gc, 20, 40, text.c_str(), static_cast<int>(text.size()));
        XFlush(d);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}
