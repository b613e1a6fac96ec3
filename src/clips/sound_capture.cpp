/*
 * Records the sound device into the replay buffer as AAC. Each packet is mixed to stereo floats,
 * resampled to 48 kHz, laid on a timeline, cut into blocks of 1,024 frames and encoded. The
 * timeline's clock is the number of frames written so far: holes are filled with silence and
 * overlaps skipped, which keeps the sound in step with the capture clock. A failure ends the
 * attempt, is reported in the status, and the thread starts over with a newly opened device and
 * encoder.
 */
#include "clips/sound_capture.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>

#include "base/clock.hpp"
#include "clips/recorder_status.hpp"
#include "clips/replay_ring.hpp"

namespace korvi::clips {

namespace {

// In 64 bits, 100-ns times multiplied by 48,000 would overflow after about 222 days.
__extension__ typedef __int128 wide_int;  // products of times and rates

constexpr std::int64_t rate_out = 48'000;
constexpr std::uint64_t silence_cap = 96'000;  // 2 s in one step
constexpr std::size_t block_samples = 2'048;   // 1,024 stereo frames

std::uint16_t sample_width(SampleKind k) {
    switch (k) {
        case SampleKind::int16: return 2;
        case SampleKind::int24: return 3;
        case SampleKind::float32:
        case SampleKind::int32: return 4;
    }
    return 4;
}

float read_sample(SampleKind k, const std::uint8_t* p) {
    switch (k) {
        case SampleKind::int16: {
            std::int16_t v;
            std::memcpy(&v, p, 2);
            return static_cast<float>(v) / 32768.0f;
        }
        case SampleKind::int24: {
            // The top byte is sign-extended before it is scaled, so the bytes 00 00 80 give
            // -8,388,608 and thus -1.0.
            std::int32_t v = static_cast<std::int32_t>(p[0]) | (static_cast<std::int32_t>(p[1]) << 8) |
                             (static_cast<std::int32_t>(static_cast<std::int8_t>(p[2])) * 65536);
            return static_cast<float>(v) / 8'388'608.0f;
        }
        case SampleKind::int32: {
            std::int32_t v;
            std::memcpy(&v, p, 4);
            return static_cast<float>(static_cast<double>(v) / 2'147'483'648.0);
        }
        // Values beyond -1..1 pass through here and are clamped in quantise.
        case SampleKind::float32: {
            float v;
            std::memcpy(&v, p, 4);
            return v;
        }
    }
    return 0;
}

void sleep_clock(std::chrono::milliseconds d) { std::this_thread::sleep_for(base::clock().real_duration(d)); }

}  // namespace

base::Result<MixFormat> read_mix_format(const platform::SoundDeviceFormat& f) {
    const base::Error unreadable = base::Error::local("the sound device uses a format Clips cannot read");
    MixFormat m;
    if (f.is_float) {
        if (f.bits != 32) return unreadable;
        m.kind = SampleKind::float32;
    } else if (f.bits == 16) {
        m.kind = SampleKind::int16;
    } else if (f.bits == 24) {
        m.kind = SampleKind::int24;
    } else if (f.bits == 32) {
        m.kind = SampleKind::int32;
    } else {
        return unreadable;
    }
    // Zero channels must be refused before the division below. A rate under 8,000 is refused with
    // the same message.
    if (f.channels == 0 || f.rate < 8000) return base::Error::local("the sound device reported no channels");
    // Each channel's sample must fit in its share of the frame, or reads would leave the packet.
    if (f.block_align / f.channels < sample_width(m.kind)) return unreadable;
    m.channels = f.channels;
    m.rate = f.rate;
    m.block_align = f.block_align;
    return m;
}

void mix_to_stereo(const MixFormat& f, const platform::PcmPacket& p, std::vector<float>& out) {
    // A silent packet is trusted for its frame count alone. Otherwise the count is cut to the
    // whole frames present in the bytes, so a short packet is not read past its end.
    const std::size_t frames =
        p.silent ? p.frames : std::min<std::size_t>(p.frames, f.block_align ? p.bytes.size() / f.block_align : 0);
    const std::size_t per = f.channels ? f.block_align / f.channels : 0;
    out.reserve(out.size() + frames * 2);
    float c[8];
    for (std::size_t i = 0; i < frames; ++i) {
        if (p.silent || p.bytes.empty()) {
            out.push_back(0);
            out.push_back(0);
            continue;
        }
        const std::uint8_t* frame = p.bytes.data() + i * f.block_align;
        // Channels past the eighth are ignored, which keeps the writes inside c.
        const std::size_t used = std::min<std::size_t>(f.channels, 8);
        for (std::size_t ch = 0; ch < used; ++ch) c[ch] = read_sample(f.kind, frame + ch * per);
        float l = 0, r = 0;
        if (f.channels == 1) {
            l = r = c[0];
        } else if (f.channels == 2) {
            l = c[0];
            r = c[1];
        } else if (f.channels >= 3) {
            const float centre = c[2] * 0.707f;
            l = c[0] + centre;
            r = c[1] + centre;
            if (f.channels >= 6) {
                l += c[4] * 0.5f;
                r += c[5] * 0.5f;
            }
            if (f.channels >= 8) {
                l += c[6] * 0.5f;
                r += c[7] * 0.5f;
            }
            // The scaled sum can still exceed full scale: eight channels at 1.0 give (1 + 0.707 +
            // 0.5 + 0.5) * 0.6, about 1.62.
            l *= 0.6f;
            r *= 0.6f;
        }
        out.push_back(l);
        out.push_back(r);
    }
}

void Resampler::run(std::span<const float> in, std::vector<float>& out) {
    if (std::abs(step_ - 1.0) < 1e-9) {
        out.insert(out.end(), in.begin(), in.end());
        return;
    }
    for (std::size_t i = 0; i + 1 < in.size(); i += 2) {
        const float cur[2] = {in[i], in[i + 1]};
        while (pos_ < 1.0) {
            const auto p = static_cast<float>(pos_);
            out.push_back(prev_[0] + (cur[0] - prev_[0]) * p);
            out.push_back(prev_[1] + (cur[1] - prev_[1]) * p);
            pos_ += step_;
        }
        pos_ -= 1.0;
        prev_[0] = cur[0];
        prev_[1] = cur[1];
    }
}

std::int16_t quantise(float v) {
    const double x = std::round(static_cast<double>(std::clamp(v, -1.0f, 1.0f)) * 32767.0);
    return static_cast<std::int16_t>(std::clamp(x, -32768.0, 32767.0));
}

base::Status PcmTimeline::push(float l, float r, std::vector<platform::EncodedAudio>& out) {
    // The block's time is derived from the total written, so rounding does not add up: three
    // blocks end at exactly 640,000, where adding 213,333 three times would give 639,999.
    if (block_.empty())
        block_start_ = start_ + static_cast<std::int64_t>(static_cast<wide_int>(written_) * ticks_per_second / rate_out);
    block_.push_back(quantise(l));
    block_.push_back(quantise(r));
    ++written_;
    if (block_.size() < block_samples) return {};
    auto st = encoder_.encode(block_.data(), block_start_, out);
    block_.clear();
    return st;
}

base::Status PcmTimeline::feed(std::span<const float> frames, std::vector<platform::EncodedAudio>& out) {
    for (std::size_t i = 0; i + 1 < frames.size(); i += 2)
        if (auto st = push(frames[i], frames[i + 1], out); !st) return st;
    return {};
}

// Silence takes the same path as sound, so it advances the timeline and fills a block already
// begun.
base::Status PcmTimeline::feed_silence(std::uint64_t frames, std::vector<platform::EncodedAudio>& out) {
    for (std::uint64_t i = 0; i < frames; ++i)
        if (auto st = push(0, 0, out); !st) return st;
    return {};
}

base::Status PcmTimeline::feed_aligned(std::int64_t position, std::span<const float> frames,
                                       std::vector<platform::EncodedAudio>& out) {
    const auto w = static_cast<std::int64_t>(written_);
    // Position 0 means the time is unknown, and the packet is then simply appended. A position 1 s
    // after the start expects 48,000 frames written.
    const std::int64_t expected =
        position != 0 ? static_cast<std::int64_t>(static_cast<wide_int>(position - start_) * rate_out / ticks_per_second)
                      : w;
    const std::size_t count = frames.size() / 2;
    // Differences up to 480 frames (10 ms) are left alone, so small timing jitter causes no cuts.
    // With 48,000 expected and 40,000 written, 8,000 silent frames go in first; what exceeds the
    // cap is left for later calls.
    if (expected > w + 480) {
        const auto gap = std::min<std::uint64_t>(static_cast<std::uint64_t>(expected - w), silence_cap);
        if (auto st = feed_silence(gap, out); !st) return st;
        return feed(frames, out);
    }
    // With 48,000 expected and 49,000 written, the packet's first 1,000 frames are dropped, or the
    // whole packet if it is shorter.
    if (expected + 480 < w) {
        const auto skip = std::min<std::uint64_t>(static_cast<std::uint64_t>(w - expected), count);
        return feed(frames.subspan(static_cast<std::size_t>(skip) * 2), out);
    }
    return feed(frames, out);
}

base::Status PcmTimeline::fill_to(std::int64_t now, std::vector<platform::EncodedAudio>& out) {
    // Stays 4,800 frames (100 ms) behind the clock, or late packets would find their place taken
    // by silence and be skipped. One second in, with 40,000 frames written, 3,200 are added.
    const std::int64_t gap = static_cast<std::int64_t>(static_cast<wide_int>(now - start_) * rate_out / ticks_per_second) -
                             static_cast<std::int64_t>(written_) - 4'800;
    if (gap <= 0) return {};
    return feed_silence(std::min<std::uint64_t>(static_cast<std::uint64_t>(gap), silence_cap), out);
}

namespace {

// One attempt: set-up, then the loop until the stop flag (success) or a failure (its message).
base::Status sound_attempt(platform::RecorderLayers& layers, std::atomic<std::uint32_t>& run_cell,
                           std::atomic<bool>& stop) {
    auto capture = layers.open_sound();
    if (!capture) return capture.error();
    auto format = read_mix_format((*capture)->format());
    if (!format) return format.error();
    auto encoder = layers.open_aac();
    if (!encoder) return encoder.error();
    // Started after the device and encoder are open, so the time spent opening them does not count
    // as a hole.
    PcmTimeline timeline(capture_clock_now(), **encoder);
    Resampler resampler(format->rate);
    std::vector<platform::EncodedAudio> frames;
    platform::PcmPacket packet;
    std::vector<float> stereo, resampled;
    for (;;) {
        auto got = (*capture)->read(packet);
        if (!got) return got.error();
        if (*got) {
            stereo.clear();
            resampled.clear();
            mix_to_stereo(*format, packet, stereo);
            resampler.run(stereo, resampled);
            // The age is in microseconds, so 5,000 becomes 50,000 units before now. A negative age
            // means unknown and is passed on as 0.
            const std::int64_t position = packet.age_us >= 0 ? capture_clock_now() - packet.age_us * 10 : 0;
            if (auto st = timeline.feed_aligned(position, resampled, frames); !st) return st;
            // Checked here as well as after the sleep, so an unbroken run of packets cannot hold
            // up a stop.
            if (stop.load()) return {};
            continue;
        }
        if (auto st = timeline.fill_to(capture_clock_now(), frames); !st) return st;
        // Encoded frames collect while packets keep coming and are handed over once the device has
        // none ready, so the buffer's mutex is not held during encoding. While the run number is 0
        // they are discarded, but the timeline runs on.
        if (!frames.empty()) {
            if (run_cell.load() != 0) {
                std::lock_guard lock(ring_mutex());
                for (auto& f : frames) push_audio_sample(ring(), f.time, std::move(f.data));
            }
            frames.clear();
        }
        sleep_clock(std::chrono::milliseconds(10));
        if (stop.load()) return {};
    }
}

}  // namespace

void clip_audio_thread(context::AppContext& app, platform::RecorderLayers& layers,
                       std::shared_ptr<std::atomic<std::uint32_t>> run_cell, std::shared_ptr<std::atomic<bool>> stop) {
    while (!stop->load()) {
        auto st = sound_attempt(layers, *run_cell, *stop);
        if (st) return;  // stopped on request
        // The same failure repeated leaves the record unchanged and so sends no further event.
        update_recorder_status(app, [&](RecorderStatus& s) { s.sound_error = st.error().message; });
        // Waits about 2 s before the next attempt, in slices of 100 ms so a stop request is
        // noticed quickly.
        for (int i = 0; i < 20 && !stop->load(); ++i) sleep_clock(std::chrono::milliseconds(100));
    }
}

}  // namespace korvi::clips
