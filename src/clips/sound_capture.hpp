#pragma once
// The sound run: what the desktop plays, mixed down to stereo, resampled to 48 kHz, kept in step with
// the capture clock (silence for a gap, skipped samples when ahead), quantised to 16 bits and encoded
// to AAC in blocks of 1,024 frames; the frames reach the replay buffer only while a video run is on.
// A failure shows in the recorder status as soundError and a new attempt follows 2 s later.

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "base/result.hpp"
#include "platform/recorder_layers.hpp"

namespace korvi::context {
class AppContext;
}

namespace korvi::clips {

enum class SampleKind { float32, int16, int24, int32 };

struct MixFormat {
    SampleKind kind = SampleKind::float32;
    std::uint16_t channels = 0;
    std::uint32_t rate = 0;
    std::uint16_t block_align = 0;
};

/// The device's format as the capture reads it; refused with "the sound device uses a format Clips
/// cannot read" (unknown sample layout, or frames too small for their samples) or "the sound device
/// reported no channels".
base::Result<MixFormat> read_mix_format(const platform::SoundDeviceFormat& f);

/// Appends one stereo frame (left, right) per frame of the packet, mixed down; every read stays inside
/// the packet's bytes.
void mix_to_stereo(const MixFormat& f, const platform::PcmPacket& p, std::vector<float>& out);

/// Linear resampling to 48 kHz that carries its position across packets.
class Resampler {
public:
    explicit Resampler(std::uint32_t rate) : step_(static_cast<double>(rate) / 48'000.0) {}
    /// Stereo frames in, stereo frames out (interleaved).
    void run(std::span<const float> in, std::vector<float>& out);

private:
    double step_;
    double pos_ = 0;
    float prev_[2] = {0, 0};
};

/// -1..1 to a 16-bit sample, halves away from zero.
std::int16_t quantise(float v);

/// The time line of one attempt: 48 kHz stereo frames handed to the encoder since `start`.
class PcmTimeline {
public:
    PcmTimeline(std::int64_t start, platform::AacEncoder& encoder) : start_(start), encoder_(encoder) {}

    /// Feeds stereo frames (interleaved) to the encoder in blocks of 1,024.
    base::Status feed(std::span<const float> frames, std::vector<platform::EncodedAudio>& out);
    /// Feeds `frames` of silence.
    base::Status feed_silence(std::uint64_t frames, std::vector<platform::EncodedAudio>& out);
    /// Feeds a packet whose first frame was captured at `position` (0: unknown), after silence when the
    /// time line is more than 10 ms behind it, or without its first frames when more than 10 ms ahead.
    base::Status feed_aligned(std::int64_t position, std::span<const float> frames,
                              std::vector<platform::EncodedAudio>& out);
    /// Keeps the time line 100 ms behind `now` while the device delivers nothing.
    base::Status fill_to(std::int64_t now, std::vector<platform::EncodedAudio>& out);

    std::uint64_t written() const { return written_; }

private:
    base::Status push(float l, float r, std::vector<platform::EncodedAudio>& out);

    std::int64_t start_;
    platform::AacEncoder& encoder_;
    std::uint64_t written_ = 0;
    std::vector<std::int16_t> block_;
    std::int64_t block_start_ = 0;
};

/// The body of a "clips-sound" thread; returns when `stop` is set.
void clip_audio_thread(context::AppContext& app, platform::RecorderLayers& layers,
                       std::shared_ptr<std::atomic<std::uint32_t>> run_cell, std::shared_ptr<std::atomic<bool>> stop);

}  // namespace korvi::clips
