#pragma once
// The replay buffer: the most recent encoded picture and sound of the game, held in memory so a clip
// of the last seconds can be cut out at any moment. One buffer per process behind one mutex
// (`ring_lock`); every operation below expects the caller to hold it and takes no lock itself.
// Times are 100-ns units of the capture clock (capture_clock_now).

#include <cstdint>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace korvi::clips {

/// One H.264 access unit: 4-byte length-prefixed NAL units without SPS, PPS or delimiters.
struct VideoSample {
    std::vector<std::uint8_t> data;
    std::int64_t ts = 0;
    std::uint32_t format = 0;
    bool key = false;
};

/// One raw AAC-LC frame (1,024 samples per channel, 48 kHz stereo).
struct AudioSample {
    std::vector<std::uint8_t> data;
    std::int64_t ts = 0;
};

/// A pause in the video: `at` is the first sample after it, `len` its length less one frame interval.
struct RingGap {
    std::int64_t at = 0;
    std::int64_t len = 0;
};

/// The output format of one encoder configuration.
struct VideoFormat {
    std::vector<std::uint8_t> sps;  // without start code or length
    std::vector<std::uint8_t> pps;
    std::uint32_t fps = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
};

inline constexpr std::int64_t ticks_per_second = 10'000'000;
/// Two video samples further apart than this make a gap.
inline constexpr std::int64_t pause_threshold = 2'500'000;
inline constexpr std::uint64_t default_byte_cap = 629'145'600;

struct Ring {
    std::deque<VideoSample> video;
    std::deque<AudioSample> audio;
    std::deque<RingGap> gaps;
    std::unordered_map<std::uint32_t, VideoFormat> formats;
    std::uint64_t held_seconds = 30;
    std::uint64_t byte_cap = default_byte_cap;
    std::uint64_t bytes = 0;
};

/// Appends one access unit and trims; dropped when its format is not registered, it is empty or its
/// time does not come after the newest sample's.
void push_video_sample(Ring& ring, std::uint32_t format, std::int64_t ts, bool key, std::vector<std::uint8_t> data);
/// Registers (or replaces) a format under its id.
void register_video_format(Ring& ring, std::uint32_t format, VideoFormat value);
/// Appends one AAC frame. Without video, sound is held to the last 3 s once 65 frames are held; while
/// video is held, sound more than the held length and 4 s older than this frame is dropped, so
/// sound without fresh video cannot grow the buffer past its limits.
void push_audio_sample(Ring& ring, std::int64_t ts, std::vector<std::uint8_t> data);
/// Enforces the length and size limits and the keyframe start.
void trim_ring(Ring& ring);
/// Removes sound frames older than t.
void trim_audio_before(Ring& ring, std::int64_t t);
/// How much video the buffer spans, pauses left out.
std::int64_t ring_held_duration(const Ring& ring);
/// Empties the buffer and keeps the limits.
void clear_ring(Ring& ring);

/// The process's buffer and its mutex. Lock order: the save lock first, then this one; no other lock
/// is taken while it is held.
std::mutex& ring_mutex();
/// The buffer; only with ring_mutex() held.
Ring& ring();

/// The capture clock: the core's monotonic clock in 100-ns units.
std::int64_t capture_clock_now();

}  // namespace korvi::clips
