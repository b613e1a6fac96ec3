// Recording cost: CPU seconds per second of recording the stand-in game window (1280x720, 30 fps,
// 5 Mbit/s, the software settings) through the recorder's own capture and libx264 encoder, against
// `ffmpeg -f x11grab` of the same window with libx264 at the same size, rate and settings, in the same
// run, A B A B, median of 5 runs each. Needs a display (and the stand-in from the test build).
// Goal: <= 1.0x.

#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.hpp"
#include "linux/recorder_loader.hpp"
#include "../bench_support.hpp"

// Passed to both spawn calls, so the game window and ffmpeg inherit this process's environment,
// DISPLAY included.
extern char** environ;

namespace {

using namespace korvi::bench;

using namespace std::chrono_literals;
// Used three ways: it sets the frame count, becomes ffmpeg's -t argument, and divides the CPU time
// into a cost per recorded second.
constexpr double seconds = 5.0;

// Adds user and system time, whole seconds first and then the microsecond parts: 1.25 s user and
// 0.50 s system give 1.75.
double cpu_of(const rusage& r) {
    return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
           static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// Collects the command's standard output, trailing newline included. A pipe that can't be opened
// gives an empty string, the same as a command that prints nothing.
std::string output_of(const std::string& cmd) {
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[256];
        while (fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    return out;
}

// Records in this process at a fixed pace and returns CPU seconds per recorded second, or -1 when
// the capture or the encoder can't be opened. Both are opened before the first usage reading, so
// their setup is not counted.
double ours(korvi::platform::RecorderLayers& layers, std::uint64_t window) {
    auto cap = layers.capture_window(window);
    if (!cap) return -1;
    auto enc = layers.open_video_encoder({1280, 720, 30, 5'000'000, (*cap)->width(), (*cap)->height()});
    if (!enc) return -1;
    rusage before{}, after{};
    // RUSAGE_SELF sums all threads of the process, so work the encoder does on threads of its own
    // is counted.
    getrusage(RUSAGE_SELF, &before);
    std::vector<korvi::platform::EncodedVideo> out;
    std::string failure;
    const int frames = static_cast<int>(seconds * 30);
    const auto start = korvi::base::clock().monotonic_now();
    for (int i = 0; i < frames; ++i) {
        // Each deadline is computed from the start, not from the previous frame, so one late frame
        // doesn't push back the rest: frame 30 is due at 999,990 microseconds whatever happened
        // before. Sleeping costs wall time but hardly any CPU time.
        std::this_thread::sleep_until(start + std::chrono::microseconds(i * 33'333));
        korvi::platform::BgraFrame f;
        // Any other outcome skips the encode, but the timestamp follows i, so a skipped grab
        // leaves a gap instead of shifting later frames.
        if ((*cap)->grab(f, failure) == korvi::platform::GrabOutcome::frame)
            (void)(*enc)->encode(f, static_cast<std::int64_t>(i) * 333'333, out);
        // Encoded data is thrown away after each frame, in line with ffmpeg's null output, so
        // neither side pays for writing a file.
        out.clear();
    }
    // Releases the encoder before the second reading, so the cost of shutting it down is included.
    enc->reset();
    getrusage(RUSAGE_SELF, &after);
    return (cpu_of(after) - cpu_of(before)) / seconds;
}

double reference(const std::string& display, std::uint64_t window) {
    const std::string id = std::to_string(window);
    const std::string t = std::to_string(seconds);
    std::vector<std::string> args = {"ffmpeg", "-v", "error", "-f", "x11grab", "-framerate", "30", "-window_id", id,
                                     "-i", display, "-t", t, "-c:v", "libx264", "-preset", "veryfast", "-tune",
                                     "zerolatency", "-profile:v", "high", "-bf", "0", "-g", "30", "-b:v", "5M",
                                     "-maxrate", "7.5M", "-bufsize", "7.5M", "-pix_fmt", "nv12", "-s", "1280x720",
                                     "-f", "null", "-"};
    // These pointers refer to the strings in args, which must stay alive and unchanged until the
    // spawn returns. The closing null ends the list, as exec requires.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    rusage r{};
    // wait4 reports the usage of this one child, whereas RUSAGE_CHILDREN would add up the children
    // of earlier runs too.
    wait4(pid, &status, 0, &r);
    return cpu_of(r) / seconds;
}

}  // namespace

int main() {
    const char* display = std::getenv("DISPLAY");
    if (!display) {
        // Having no display counts as a skip, hence exit code 0.
        std::puts("clips_record_bench: needs a display (run under Xvfb)");
        return 0;
    }
    std::string failure;
    auto* layers = korvi::shell::load_recorder_layers(failure);
    if (!layers) {
        std::printf("clips_record_bench: %s\n", failure.c_str());
        return 1;
    }
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    const std::string game = (self.parent_path() / "FiveM_b3095_GTAProcess").string();
    pid_t game_pid = -1;
    char* gargv[] = {const_cast<char*>(game.c_str()), nullptr};
    if (posix_spawn(&game_pid, game.c_str(), nullptr, nullptr, gargv, environ) != 0) {
        std::puts("clips_record_bench: the stand-in game window is missing (build the tests)");
        return 1;
    }
    std::string found;
    // The window appears some time after the spawn, so the search is repeated every 100 ms, for
    // about 5 s of waiting at most.
    for (int i = 0; i < 50 && found.empty(); ++i) {
        std::this_thread::sleep_for(100ms);
        found = output_of("xdotool search --limit 1 --pid " + std::to_string(game_pid) + " 2>/dev/null");
    }
    // Parsing stops at the newline that ends the search output.
    const std::uint64_t window = std::strtoull(found.c_str(), nullptr, 10);
    std::vector<double> a, b;
    for (int run = 0; run < 5; ++run) {
        a.push_back(ours(*layers, window));
        b.push_back(reference(display, window));
        std::printf("run %d: recorder %.3f CPU s/s, ffmpeg x11grab %.3f CPU s/s\n", run + 1, a.back(), b.back());
    }
    kill(game_pid, SIGKILL);
    waitpid(game_pid, nullptr, 0);
    const double ma = median(a), mb = median(b);
    // The ratio is divided only when the reference median is above zero; otherwise 0.00 is
    // printed.
    std::printf("recording 1280x720 30 fps: recorder %.3f, ffmpeg x11grab+libx264 %.3f CPU s per s; ratio %.2fx (goal <= 1.0x)\n",
                ma, mb, mb > 0 ? ma / mb : 0.0);
    return 0;
}
