#pragma once
// The in-memory form of a clip's tracks: what the snapshot and the trimmer hand to the MP4 writer
// and what the MP4 reader gives back.

#include <cstdint>
#include <vector>

namespace korvi::clips {

/// One coded frame.
struct Mp4Sample {
    /// The bytes as they go into `mdat`: for video an access unit of 4-byte big-endian length-prefixed
    /// NAL units without SPS, PPS or delimiters; for sound one raw AAC frame. Empty when a probe read
    /// only the index.
    std::vector<std::uint8_t> data;
    std::uint64_t dts = 0;       // decode time in units of the track's timescale
    std::uint32_t duration = 0;  // in units of the track's timescale
    bool key = false;            // sync sample; every sound frame is one
};

/// One track, held completely in memory. The writer only reads it.
struct Mp4Track {
    std::vector<std::uint8_t> entry;  // the whole sample entry box for `stsd` (`avc1` or `mp4a`)
    std::vector<Mp4Sample> samples;   // decode order
    std::uint64_t media_start = 0;    // media time at which presentation starts (the edit's media time)
    std::uint64_t delay_ms = 0;       // empty edit before the track on the movie timeline, 0 for none
    std::uint32_t timescale = 0;      // units per second of dts, duration and media_start
    std::uint16_t width = 0;          // picture size for `tkhd`; 0 for sound
    std::uint16_t height = 0;
    bool audio = false;  // true: sound track ("soun"); false: video ("vide")
};

/// What a read of a clip file gives.
struct Mp4File {
    std::vector<Mp4Track> tracks;  // video and sound tracks in file order
    std::uint64_t duration_ms = 0;  // movie duration from `mvhd`
};

/// Presentation time in seconds of sample i:
/// (dts − media_start) / timescale + delay_ms / 1000, each integer converted to a double first.
inline double sample_time(const Mp4Track& track, std::size_t i) {
    return (static_cast<double>(track.samples[i].dts) - static_cast<double>(track.media_start)) /
               static_cast<double>(track.timescale) +
           static_cast<double>(track.delay_ms) / 1000.0;
}

}  // namespace korvi::clips
