#pragma once
// The video run: the game window's own picture, one frame per frame interval while the game is in
// front, encoded to H.264 and delivered into the replay buffer as length-prefixed access units. The
// run ends on request (its stop flag), or with a failure message when the window's size changes, the
// capture or the encoder fails.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "clips/replay_ring.hpp"
#include "platform/recorder_layers.hpp"

namespace korvi::context {
class AppContext;
}

namespace korvi::clips {

/// One access unit in MP4 form: the NAL units other than SPS, PPS and delimiters, each behind its
/// 4-byte big-endian length; the last SPS and PPS of the unit kept aside.
struct AccessUnit {
    std::vector<std::uint8_t> data;
    std::optional<std::vector<std::uint8_t>> sps;
    std::optional<std::vector<std::uint8_t>> pps;
    bool idr = false;
};

AccessUnit annexb_to_length_prefixed(std::span<const std::uint8_t> bytes);

struct PictureSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const PictureSize&) const = default;
};

/// The encoded size of a source: scaled down (never up) to `max_height`, at most 4096 wide and high,
/// even, at least 2.
PictureSize encoded_size(std::uint32_t source_width, std::uint32_t source_height, std::uint32_t max_height);
/// The size of the software fallback (720 lines at most).
PictureSize fallback_size(std::uint32_t source_width, std::uint32_t source_height);

/// The next frame time after a tick at `t` that was due at `due`: one interval on, or one interval
/// after `t` when the run fell more than three intervals behind (no catch-up burst).
std::int64_t next_due(std::int64_t due, std::int64_t t, std::int64_t interval);

/// What a run keeps to register its format: the latest parameter sets and whether it is registered.
struct RunFormat {
    std::optional<std::vector<std::uint8_t>> sps;
    std::optional<std::vector<std::uint8_t>> pps;
    bool registered = false;
};

/// Moves the pending encoder outputs into the buffer (takes its mutex): the format is registered
/// with the run's first key frame (parameter sets from the frames, else from `sequence_header`);
/// frames before it are dropped.
void deliver_encoded_frames(std::vector<platform::EncodedVideo>& pending, std::uint32_t run, std::uint32_t fps,
                            PictureSize size, RunFormat& format, std::span<const std::uint8_t> sequence_header);

/// What the control thread hands to a video run.
struct VideoRunArgs {
    std::uint64_t window = 0;
    std::uint32_t max_height = 720;
    std::uint32_t fps = 30;
    std::uint32_t bit_rate = 5'000'000;
    std::uint32_t run = 1;
    std::shared_ptr<std::atomic<bool>> stop;
    /// The window in front, as the control thread last saw it (0: none).
    std::shared_ptr<std::atomic<std::uint64_t>> foreground;
};

/// The encoder of a run, with the software fallback; may change the size and frame rate.
base::Result<std::unique_ptr<platform::VideoEncoder>> open_video_encoder(platform::RecorderLayers& layers,
                                                                         PictureSize& size, std::uint32_t& fps,
                                                                         std::uint32_t bit_rate,
                                                                         PictureSize source);

/// The body of a "clips-video" thread: none when stopped on request, else the failure message.
std::optional<std::string> clip_video_thread(context::AppContext& app, platform::RecorderLayers& layers,
                                             const VideoRunArgs& args);

}  // namespace korvi::clips
