// A stand-in for the game's window, built as "FiveM_b3095_GTAProcess": a 1280x720 X11 window that
// shows a frame counter on black and, once a second, turns white for 100 ms while a 1 kHz beep of
// 100 ms plays through PulseAudio's default sink. The flash is shown when the beep is heard (the
// sound server's latency is waited out), so a recording of both can be checked for sync.
// Usage: FiveM_b3095_GTAProcess [WIDTH HEIGHT]. Runs until killed. With --hold-alt-f8 it shows no
// window and only holds a grab of Alt+F8 on the root window (another program owning the key).

#include <pulse/simple.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <atomic>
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
        int err = 0;
        pa_simple* s = pa_simple_new(nullptr, "game fixture", PA_STREAM_PLAYBACK, nullptr, "beep", &spec, nullptr, &attr, &err);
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

}  // namespace

int hold_alt_f8() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return 1;
    const KeyCode code = XKeysymToKeycode(d, XK_F8);
    for (unsigned locks : {0u, static_cast<unsigned>(LockMask), static_cast<unsigned>(Mod2Mask),
                           static_cast<unsigned>(LockMask | Mod2Mask)})
        XGrabKey(d, code, Mod1Mask | locks, DefaultRootWindow(d), True, GrabModeAsync, GrabModeAsync);
    XSync(d, False);
    std::puts("held");
    std::fflush(stdout);
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(60));
}

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--hold-alt-f8") return hold_alt_f8();
    const int width = argc > 2 ? std::atoi(argv[1]) : 1280;
    const int height = argc > 2 ? std::atoi(argv[2]) : 720;
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    const int screen = DefaultScreen(d);
    Window w = XCreateSimpleWindow(d, RootWindow(d, screen), 0, 0, width, height, 0, BlackPixel(d, screen),
                                   BlackPixel(d, screen));
    XStoreName(d, w, "FiveM - GTA V");
    const long pid = getpid();
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    XSizeHints hints{};
    hints.flags = PMinSize | PMaxSize;
    hints.min_width = hints.max_width = width;
    hints.min_height = hints.max_height = height;
    XSetWMNormalHints(d, w, &hints);
    XSelectInput(d, w, ExposureMask | StructureNotifyMask);
    XMapRaised(d, w);
    XFlush(d);
    GC gc = XCreateGC(d, w, 0, nullptr);
    std::thread(sound_loop).detach();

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
