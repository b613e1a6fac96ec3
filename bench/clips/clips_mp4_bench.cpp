// Clip files, measured against reference runs in the same invocation (A, B durable, B plain, in turn;
// median of 7 runs each). Our writer syncs the file to disk before it renames it, so the references
// that the goals name have the same durability: their output is synced too.
//   trim:  our trimmer cutting 20 s .. 100 s out of a 120 s 720p 30 fps clip, against
//          `ffmpeg -ss 20 -to 100 -i clip -c copy` of the same range followed by an fsync of its output;
//   write: our writer saving a 30 s clip held in memory, against `dd conv=fsync` of the same bytes.
// Each also prints the figure against the plain command (no fsync). Goals: trim <= 0.5x the durable
// ffmpeg run; write <= 1.5x the durable copy.

#include <fcntl.h>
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
#include "../bench_support.hpp"

namespace fs = std::filesystem;
using namespace korvi::clips;

namespace {

using namespace korvi::bench;

constexpr int runs = 7;

// What a durable reference adds after its command: the output synced to disk.
bool fsync_file(const fs::path& p) {
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    return ::close(fd) == 0 && ok;
}

// Runs ours, the durable reference and the plain one in turn and prints the three medians and both
// ratios, the goal's ratio (ours over the durable reference) last.
bool compare(const char* what, const char* durable, const char* plain, const std::function<bool()>& ours,
             const std::function<bool()>& ref_durable, const std::function<bool()>& ref_plain, double goal) {
    std::vector<double> ta, td, tp;
    bool ok = true;
    for (int i = 0; i < runs && ok; ++i) {
        ta.push_back(seconds_of(ours, ok));
        td.push_back(seconds_of(ref_durable, ok));
        tp.push_back(seconds_of(ref_plain, ok));
        ::sync();  // untimed: the plain run's dirty pages must not reach the disk during the next runs
    }
    if (!ok) {
        std::printf("%s: a run failed\n", what);
        return false;
    }
    const double ma = median(ta), md = median(td), mp = median(tp);
    std::printf("%s: ours %.1f ms; durable reference (%s) %.1f ms; plain reference (%s) %.1f ms; median of %d runs "
                "each, in turn\n",
                what, ma * 1000, durable, md * 1000, plain, mp * 1000, runs);
    std::printf("%s ratio against the plain reference: %.3f\n", what, ma / mp);
    std::printf("%s ratio: %.3f (goal <= %.1f, against the durable reference)\n", what, ma / md, goal);
    return true;
}

}  // namespace

int main() {
    auto scratch = ScratchDir::make("korvi-clips-bench");
    if (!scratch) return 1;
    const fs::path dir = scratch->path();

    const fs::path source = dir / "source.mp4";
    std::printf("making a 120 s 1280x720 30 fps clip (H.264 High, no B-frames, key frame every second, AAC)...\n");
    std::fflush(stdout);
    if (!make_game_clip(source, 120)) {
        std::printf("ffmpeg could not make the source clip\n");
        return 1;
    }
    std::printf("source: %.1f MB\n", static_cast<double>(fs::file_size(source)) / 1e6);

    const fs::path ours = dir / "ours.mp4";
    const fs::path theirs = dir / "theirs.mp4";
    const std::string ffmpeg_trim = "ffmpeg -v error -y -ss 20 -to 100 -i " + q(source) + " -c copy " + q(theirs);
    const bool trim_ok = compare(
        "trim 20 s .. 100 s", "ffmpeg -ss 20 -to 100 -c copy, then fsync", "the same without fsync",
        [&] {
            std::error_code ec;
            fs::remove(ours, ec);
            TrimLock lock;
            return static_cast<bool>(trim_clip_video(lock, {source, ours, 20, 100, false, {}}));
        },
        [&] { return shell(ffmpeg_trim) && fsync_file(theirs); }, [&] { return shell(ffmpeg_trim); }, 0.5);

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
        "write 30 s clip", "dd bs=1M conv=fsync of the same bytes", "cp of the same bytes",
        [&] { return static_cast<bool>(write_mp4(saved, cut->tracks, cut->duration_ms)); },
        [&] { return shell("dd status=none bs=1M conv=fsync if=" + q(saved) + " of=" + q(copied)); },
        [&] { return shell("cp " + q(saved) + " " + q(copied)); }, 1.5);
    return trim_ok && write_ok ? 0 : 1;
}
