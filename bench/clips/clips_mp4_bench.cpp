// Clip files, measured against reference runs in the same invocation (A B A B, median of 7 runs each):
//   trim:  our trimmer cutting 20 s .. 100 s out of a 120 s 720p 30 fps clip, against
//          `ffmpeg -ss 20 -to 100 -i clip -c copy` of the same range;
//   write: our writer saving a 30 s clip held in memory, against `cp` of the same bytes.
// Goals: trim <= 0.5x ffmpeg's time; write <= 2x the copy.

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "clips/mp4/clip_trim.hpp"
#include "clips/mp4/mp4_reader.hpp"
#include "clips/mp4/mp4_writer.hpp"

namespace fs = std::filesystem;
using namespace korvi::clips;

namespace {

constexpr int runs = 7;

bool shell(const std::string& command) {
    const int st = std::system(command.c_str());
    return st != -1 && WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

std::string q(const fs::path& p) { return "'" + p.string() + "'"; }

double seconds_of(const std::function<bool()>& f, bool& ok) {
    const auto t0 = std::chrono::steady_clock::now();
    ok = f() && ok;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Runs A and B alternately and prints both medians and their ratio (A over B), the ratio last.
bool compare(const char* what, const char* reference, const std::function<bool()>& a, const std::function<bool()>& b,
             double goal) {
    std::vector<double> ta, tb;
    bool ok = true;
    for (int i = 0; i < runs && ok; ++i) {
        ta.push_back(seconds_of(a, ok));
        tb.push_back(seconds_of(b, ok));
    }
    if (!ok) {
        std::printf("%s: a run failed\n", what);
        return false;
    }
    const double ma = median(ta), mb = median(tb);
    std::printf("%s: ours %.1f ms, reference (%s) %.1f ms, median of %d runs each, alternating\n", what, ma * 1000,
                reference, mb * 1000, runs);
    std::printf("%s ratio: %.3f (goal <= %.1f)\n", what, ma / mb, goal);
    return true;
}

}  // namespace

int main() {
    char tmpl[] = "/tmp/korvi-clips-bench.XXXXXX";
    if (!::mkdtemp(tmpl)) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path dir = tmpl;
    struct Cleanup {
        fs::path d;
        ~Cleanup() {
            std::error_code ec;
            fs::remove_all(d, ec);
        }
    } cleanup{dir};

    const fs::path source = dir / "source.mp4";
    std::printf("making a 120 s 1280x720 30 fps clip (H.264 High, no B-frames, key frame every second, AAC)...\n");
    std::fflush(stdout);
    if (!shell("ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=30 "
               "-f lavfi -i sine=frequency=440:sample_rate=48000 -t 120 -map 0:v -map 1:a "
               "-c:v libx264 -profile:v high -preset veryfast -bf 0 -g 30 -keyint_min 30 -sc_threshold 0 "
               "-pix_fmt yuv420p -b:v 8M -c:a aac -ac 2 -b:a 160k " + q(source))) {
        std::printf("ffmpeg could not make the source clip\n");
        return 1;
    }
    std::printf("source: %.1f MB\n", static_cast<double>(fs::file_size(source)) / 1e6);

    const fs::path ours = dir / "ours.mp4";
    const fs::path theirs = dir / "theirs.mp4";
    const bool trim_ok = compare(
        "trim 20 s .. 100 s", "ffmpeg -ss 20 -to 100 -c copy",
        [&] {
            std::error_code ec;
            fs::remove(ours, ec);
            TrimLock lock;
            return static_cast<bool>(trim_clip_video(lock, {source, ours, 20, 100, false, {}}));
        },
        [&] { return shell("ffmpeg -v error -y -ss 20 -to 100 -i " + q(source) + " -c copy " + q(theirs)); }, 0.5);

    // A 30 s clip as a save holds it: every sample in memory.
    auto clip = read_mp4(source, true);
    if (!clip) {
        std::printf("could not read the source: %s\n", clip.error().message.c_str());
        return 1;
    }
    auto cut = cut_tracks(*clip, 0, 30);
    if (!cut) return 1;
    clip->tracks.clear();
    const fs::path saved = dir / "saved.mp4";
    const fs::path copied = dir / "copied.mp4";
    if (!write_mp4(saved, cut->tracks, cut->duration_ms)) return 1;
    std::printf("30 s clip: %.1f MB\n", static_cast<double>(fs::file_size(saved)) / 1e6);
    const bool write_ok = compare(
        "write 30 s clip", "cp of the same bytes",
        [&] { return static_cast<bool>(write_mp4(saved, cut->tracks, cut->duration_ms)); },
        [&] { return shell("cp " + q(saved) + " " + q(copied)); }, 2.0);
    return trim_ok && write_ok ? 0 : 1;
}
