#pragma once
// ffmpeg and ffprobe as the judges of clip files, and ffmpeg-made fixture clips: H.264 High without
// B-frames, a key frame every second, stereo 48 kHz AAC.

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace korvi::testing::ffmpeg {

namespace fs = std::filesystem;

struct CommandRun {
    int status = -1;
    std::string out;  // stdout and stderr together
};

inline CommandRun run(const std::string& command) {
    CommandRun r;
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (!p) return r;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    const int st = ::pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

inline std::string q(const fs::path& p) { return "'" + p.string() + "'"; }

// `seconds` of ffmpeg's test picture at 320x240 and 30 fps (H.264 High, no B-frames, a key frame
// every second) with a stereo 48 kHz AAC tone.
inline std::string encode_args(int b_frames, int seconds) {
    return "ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=30 -f lavfi -i sine=frequency=440:sample_rate=48000 "
           "-t " + std::to_string(seconds) +
           " -map 0:v -map 1:a -c:v libx264 -profile:v high -preset veryfast -bf " + std::to_string(b_frames) +
           " -g 30 -keyint_min 30 -sc_threshold 0 -pix_fmt yuv420p -c:a aac -ac 2 -b:a 128k ";
}

inline nlohmann::json probe_streams(const fs::path& file) {
    CommandRun r = run("ffprobe -v error -count_frames -show_entries "
                "stream=codec_name,profile,width,height,nb_read_frames,duration,sample_rate,channels "
                "-show_entries format=duration -of json " + q(file));
    EXPECT_EQ(r.status, 0) << r.out;
    return nlohmann::json::parse(r.out, nullptr, false);
}

inline std::vector<std::string> video_key_flags(const fs::path& file) {
    CommandRun r = run("ffprobe -v error -select_streams v -show_entries packet=flags -of csv=p=0 " + q(file));
    EXPECT_EQ(r.status, 0) << r.out;
    std::vector<std::string> flags;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) flags.push_back(line);
    return flags;
}

inline void expect_clean_decode(const fs::path& file) {
    CommandRun r = run("ffmpeg -v error -xerror -i " + q(file) + " -f null -");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "");
}

}  // namespace korvi::testing::ffmpeg
