#pragma once
// What the benchmarks share: running a shell command, quoting a path for it, timing one run, the
// median of the runs, a scratch folder removed at the end, and a game-like H.264/AAC clip made by ffmpeg.

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace korvi::bench {

/// Runs `command` through the shell; true when it exits with 0.
inline bool shell(const std::string& command) {
    const int st = std::system(command.c_str());
    return st != -1 && WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

/// `p` in single quotes, for a shell command.
inline std::string q(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

/// The seconds `f` takes; a failed run clears `ok`.
inline double seconds_of(const std::function<bool()>& f, bool& ok) {
    const auto t0 = std::chrono::steady_clock::now();
    ok = f() && ok;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

/// A scratch folder under /tmp named after `prefix`, removed with everything in it at the end.
class ScratchDir {
public:
    static std::optional<ScratchDir> make(const std::string& prefix) {
        std::string tmpl = "/tmp/" + prefix + ".XXXXXX";
        if (!::mkdtemp(tmpl.data())) {
            std::perror("mkdtemp");
            return std::nullopt;
        }
        return ScratchDir(tmpl);
    }
    ScratchDir(ScratchDir&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    ScratchDir& operator=(ScratchDir&&) = delete;
    ~ScratchDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    explicit ScratchDir(std::filesystem::path p) : path_(std::move(p)) {}
    std::filesystem::path path_;
};

/// `seconds` of 1280x720 30 fps game-like video (H.264 High, no B-frames, a key frame every second) with
/// stereo AAC sound, written to `file` by ffmpeg.
inline bool make_game_clip(const std::filesystem::path& file, int seconds) {
    return shell("ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=30 "
                 "-f lavfi -i sine=frequency=440:sample_rate=48000 -t " + std::to_string(seconds) +
                 " -map 0:v -map 1:a "
                 "-c:v libx264 -profile:v high -preset veryfast -bf 0 -g 30 -keyint_min 30 -sc_threshold 0 "
                 "-pix_fmt yuv420p -b:v 8M -c:a aac -ac 2 -b:a 160k " + q(file));
}

}  // namespace korvi::bench
