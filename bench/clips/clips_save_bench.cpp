// Saving from the replay buffer and serving clip media, measured against reference runs in the same
// invocation (A, B durable, B plain, in turn; median of 7 runs each).
//   save:  a 30 s clip cut out of a full 720p 30 fps buffer (snapshot under the buffer lock, then the
//          MP4 written and synced), against `dd conv=fsync` of the same bytes, and plain `cp`. Goal:
//          <= 1.5x the durable copy.
//   media: a whole 10 MB video fetched by curl from the loopback clip media endpoint, against curl of
//          the same file from a plain static server (python3 -m http.server). Printed as a ratio.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "clips/clip_media_server.hpp"
#include "clips/clip_snapshot.hpp"
#include "clips/mp4/mp4_writer.hpp"
#include "clips/replay_ring.hpp"
#include "drive/drive_ring_feed.hpp"
#include "../bench_support.hpp"

namespace fs = std::filesystem;
using namespace korvi::clips;

namespace {

using namespace korvi::bench;

constexpr int runs = 7;

bool compare(const char* what, const char* ref_name, const std::function<bool()>& ours,
             const std::function<bool()>& ref, const char* plain_name, const std::function<bool()>& plain,
             const char* goal) {
    std::vector<double> ta, tr, tp;
    bool ok = true;
    for (int i = 0; i < runs && ok; ++i) {
        ta.push_back(seconds_of(ours, ok));
        tr.push_back(seconds_of(ref, ok));
        if (plain) tp.push_back(seconds_of(plain, ok));
        ::sync();
    }
    if (!ok) {
        std::printf("%s: a run failed\n", what);
        return false;
    }
    const double ma = median(ta), mr = median(tr);
    std::printf("%s: ours %.1f ms; reference (%s) %.1f ms", what, ma * 1000, ref_name, mr * 1000);
    if (plain) std::printf("; plain reference (%s) %.1f ms", plain_name, median(tp) * 1000);
    std::printf("; median of %d runs each, in turn\n", runs);
    if (plain) std::printf("%s ratio against the plain reference: %.3f\n", what, ma / median(tp));
    std::printf("%s ratio: %.3f (%s)\n", what, ma / mr, goal);
    return true;
}

}  // namespace

int main() {
    auto scratch = ScratchDir::make("korvi-clips-save-bench");
    if (!scratch) return 1;
    const fs::path dir = scratch->path();

    const fs::path source = dir / "game.mp4";
    std::printf("making 40 s of 1280x720 30 fps game (H.264 High, no B-frames, key frame every second, AAC)...\n");
    std::fflush(stdout);
    if (!make_game_clip(source, 40)) {
        std::printf("ffmpeg could not make the game clip\n");
        return 1;
    }
    auto fed = korvi::drive::feed_ring(nlohmann::json{{"file", source.string()}});
    if (!fed) {
        std::printf("could not fill the buffer: %s\n", fed.error().message.c_str());
        return 1;
    }
    std::printf("buffer: %s\n", fed->dump().c_str());

    const fs::path saved = dir / "saved.mp4";
    const fs::path copied = dir / "copied.mp4";
    auto save = [&] {
        std::optional<ClipData> clip;
        {
            std::lock_guard lock(ring_mutex());
            clip = snapshot_ring(ring(), ring().video.size(), 30 * ticks_per_second, false);
        }
        return clip && static_cast<bool>(write_mp4(saved, clip->tracks, clip->duration_ms));
    };
    if (!save()) return 1;
    std::printf("30 s clip: %.1f MB\n", static_cast<double>(fs::file_size(saved)) / 1e6);
    const bool save_ok = compare(
        "save 30 s clip from the buffer", "dd bs=1M conv=fsync of the same bytes", save,
        [&] { return shell("dd status=none bs=1M conv=fsync if=" + q(saved) + " of=" + q(copied)); },
        "cp of the same bytes", [&] { return shell("cp " + q(saved) + " " + q(copied)); },
        "goal <= 1.5, against the durable copy");

    // A whole 10 MB video over the loopback endpoint and from a plain static server.
    const fs::path clips = dir / "clips";
    fs::create_directories(clips / ".korvi");
    {
        std::ofstream out(clips / "Bench.mp4", std::ios::binary);
        std::string chunk(1 << 20, 'v');
        for (int i = 0; i < 10; ++i) out << chunk;
        std::ofstream(clips / ".korvi" / "Bench.json") << R"({"createdMs":1})";
    }
    auto server = ClipMediaServer::start([clips] { return std::optional<fs::path>(clips); });
    if (!server) return 1;
    const pid_t static_server = ::fork();
    if (static_server == 0) {
        ::execlp("python3", "python3", "-m", "http.server", "--bind", "127.0.0.1", "--directory", clips.c_str(), "18473",
                 static_cast<char*>(nullptr));
        _exit(127);
    }
    for (int i = 0; i < 50 && !shell("curl -s -o /dev/null http://127.0.0.1:18473/Bench.mp4"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::string ours_url = (*server)->base() + "/v/Bench.mp4";
    const bool media_ok = compare(
        "whole 10 MB video", "curl from python3 -m http.server",
        [&] { return shell("curl -sf -o /dev/null " + q(ours_url)); },
        [&] { return shell("curl -sf -o /dev/null http://127.0.0.1:18473/Bench.mp4"); }, nullptr, nullptr,
        "against the static server; lower is better");
    ::kill(static_server, SIGTERM);
    ::waitpid(static_server, nullptr, 0);
    return save_ok && media_ok ? 0 : 1;
}
