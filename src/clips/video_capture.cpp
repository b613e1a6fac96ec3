/*
 * Runs one window capture: a paced loop grabs a picture, encodes it and moves the H.264 output
 * into the shared replay ring. The size and frame rate are settled before the loop starts, because
 * opening the encoder may replace both. The thread function keeps one RunFormat for the whole run
 * and passes it to each delivery, so parameter sets and the registered state carry over between
 * batches. Nothing enters the ring until both parameter sets are known and a key frame arrives.
 */
#include "clips/video_capture.hpp"

#include <algorithm>
#include <mutex>
#include <thread>

#include "base/clock.hpp"
#include "clips/recorder_status.hpp"

namespace korvi::clips {

namespace {

// Turns 0 and 1 into 2, so a height used as a divisor is never zero and rounding down to even
// cannot give 0.
std::uint32_t at_least_two(std::uint32_t v) { return v < 3 ? 2 : v; }

// The prefix counts the NAL bytes only, not itself: a 300-byte NAL is preceded by 00 00 01 2C.
void push_length_prefixed(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> nal) {
    const auto n = static_cast<std::uint32_t>(nal.size());
    out.push_back(static_cast<std::uint8_t>(n >> 24));
    out.push_back(static_cast<std::uint8_t>(n >> 16));
    out.push_back(static_cast<std::uint8_t>(n >> 8));
    out.push_back(static_cast<std::uint8_t>(n));
    out.insert(out.end(), nal.begin(), nal.end());
}

}  // namespace

// Works in two passes: the first records where each NAL begins, the second cuts and sorts them.
// Bytes before the first start code are ignored, and input without one gives an empty unit.
AccessUnit annexb_to_length_prefixed(std::span<const std::uint8_t> b) {
    AccessUnit au;
    if (b.size() < 3) return au;
    // Start codes 00 00 01, scanning from the start.
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i + 2 < b.size(); ++i) {
        if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1) {
            starts.push_back(i + 3);
            i += 2;
        }
    }
    for (std::size_t n = 0; n < starts.size(); ++n) {
        const std::size_t from = starts[n];
        // A NAL ends where the next three-byte start code begins. In 00 00 00 01 65 AA 00 00 00 01
        // 41 the starts are 4 and 10, so the first end is 7; trimming the zero at 6 leaves 65 AA.
        std::size_t to = n + 1 < starts.size() ? starts[n + 1] - 3 : b.size();
        while (to > from && b[to - 1] == 0) --to;  // trailing zeros, a four-byte start code's first among them
        // Adjacent start codes leave an empty range, and reading nal[0] below needs at least one
        // byte.
        if (to <= from) continue;
        const auto nal = b.subspan(from, to - from);
        // The low five bits of the first byte are the NAL type: 0x67 gives 7 (SPS), 0x68 gives 8
        // (PPS), 0x65 gives 5 (IDR slice).
        switch (nal[0] & 0x1F) {
            case 7: au.sps.emplace(nal.begin(), nal.end()); break;
            case 8: au.pps.emplace(nal.begin(), nal.end()); break;
            case 9: break;
            case 5:
                au.idr = true;
                push_length_prefixed(au.data, nal);
                break;
            default: push_length_prefixed(au.data, nal); break;
        }
    }
    return au;
}

PictureSize encoded_size(std::uint32_t sw, std::uint32_t sh, std::uint32_t max_height) {
    const std::uint32_t cw = at_least_two(sw);
    const std::uint32_t ch = at_least_two(sh);
    std::uint32_t ow = cw;
    std::uint32_t oh = ch;
    if (ch > max_height) {
        // The product is taken in 64 bits so that it cannot wrap. A 1360x768 source at 720 lines
        // gives 1275, which fit() then rounds down to 1274.
        ow = static_cast<std::uint32_t>(static_cast<std::uint64_t>(cw) * max_height / ch);
        oh = max_height;
    }
    auto fit = [](std::uint32_t v) { return at_least_two(std::min<std::uint32_t>(v, 4096) & ~1u); };
    return {fit(ow), fit(oh)};
}

PictureSize fallback_size(std::uint32_t sw0, std::uint32_t sh0) {
    const std::uint32_t sw = at_least_two(sw0);
    const std::uint32_t sh = at_least_two(sh0);
    std::uint32_t w = sw;
    std::uint32_t h = sh;
    // Sources of 720 lines or fewer keep their size apart from the width cap and rounding to even;
    // 1280x1024 becomes 900x720.
    if (sh0 >= 721) {
        w = static_cast<std::uint32_t>(static_cast<std::uint64_t>(sw) * 720 / sh);
        h = 720;
    }
    w = at_least_two(std::min<std::uint32_t>(w, 4096) & ~1u);
    h &= ~1u;
    return {w, h};
}

std::int64_t next_due(std::int64_t due, std::int64_t t, std::int64_t interval) {
    // With an interval of 10 and due at 100, a tick at 130 still gives 110, so the late slots are
    // made up; a tick at 131 gives 141 and drops them.
    return t - due - interval > 2 * interval ? t + interval : due + interval;
}

void deliver_encoded_frames(std::vector<platform::EncodedVideo>& pending, std::uint32_t run, std::uint32_t fps,
                            PictureSize size, RunFormat& format, std::span<const std::uint8_t> sequence_header) {
    // Held for the whole batch, so registering the format and pushing its first sample appear to
    // other holders of the mutex as one step.
    std::lock_guard lock(ring_mutex());
    Ring& r = ring();
    for (auto& frame : pending) {
        AccessUnit au = annexb_to_length_prefixed(frame.data);
        if (au.sps) format.sps = std::move(au.sps);
        if (au.pps) format.pps = std::move(au.pps);
        // Either sign is enough: the encoder's own flag or an IDR slice found in the bytes.
        const bool key = frame.key || au.idr;
        if (format.registered) {
            push_video_sample(r, run, frame.time, key, std::move(au.data));
            continue;
        }
        // The sequence header only fills gaps; a parameter set already taken from a frame is kept.
        if ((!format.sps || !format.pps) && !sequence_header.empty()) {
            AccessUnit header = annexb_to_length_prefixed(sequence_header);
            if (!format.sps && header.sps) format.sps = std::move(header.sps);
            if (!format.pps && header.pps) format.pps = std::move(header.pps);
        }
        if (!format.sps || !format.pps || !key) continue;
        register_video_format(r, run,
                              VideoFormat{*format.sps, *format.pps, fps, static_cast<std::uint16_t>(size.width),
                                          static_cast<std::uint16_t>(size.height)});
        push_video_sample(r, run, frame.time, true, std::move(au.data));
        format.registered = true;
    }
    pending.clear();
}

// A first encoder that opens but is not hardware is released before the fallback is opened. If the
// fallback fails too, its error is the one returned, and size and fps keep the caller's values.
base::Result<std::unique_ptr<platform::VideoEncoder>> open_video_encoder(platform::RecorderLayers& layers,
                                                                         PictureSize& size, std::uint32_t& fps,
                                                                         std::uint32_t bit_rate,
                                                                         PictureSize source) {
    platform::VideoEncoderSettings s{size.width, size.height, fps, bit_rate, source.width, source.height};
    auto first = layers.open_video_encoder(s);
    if (first && (*first)->hardware()) return first;
    // Frames from system memory: 720 lines, 30 frames a second, 5 Mbit/s.
    if (first) first->reset();
    const PictureSize fb = fallback_size(source.width, source.height);
    s = {fb.width, fb.height, 30, 5'000'000, source.width, source.height};
    auto second = layers.open_video_encoder(s);
    if (!second) return second.error();
    size = fb;
    fps = 30;
    return second;
}

std::optional<std::string> clip_video_thread(context::AppContext& app, platform::RecorderLayers& layers,
                                             const VideoRunArgs& args) {
    auto stopped = [&] { return args.stop->load(); };
    auto capture = layers.capture_window(args.window);
    if (!capture) return capture.error().message;
    const PictureSize source{(*capture)->width(), (*capture)->height()};
    PictureSize size = encoded_size(source.width, source.height, args.max_height);
    std::uint32_t fps = args.fps;
    auto encoder = open_video_encoder(layers, size, fps, args.bit_rate, source);
    if (!encoder) return encoder.error().message;
    // Published only after the encoder is open, so the status shows the size and rate in use,
    // including those of the fallback.
    update_recorder_status(app, [&](RecorderStatus& s) {
        s.state = RecorderState::recording;
        s.error.reset();
        s.encoder = (*encoder)->name();
        s.hardware = (*encoder)->hardware();
        s.width = size.width;
        s.height = size.height;
        s.fps = fps;
    });
    if (stopped()) return std::nullopt;

    const std::int64_t interval = ticks_per_second / fps;
    std::int64_t due = capture_clock_now() + interval;
    std::vector<platform::EncodedVideo> pending;
    RunFormat format;
    std::string failure;
    while (!stopped()) {
        // The 100 ms cap lets a stop request be noticed during a long wait. Less than a
        // millisecond left rounds to 0, and the loop then goes round without sleeping until the
        // frame is due.
        const std::int64_t wait = std::clamp<std::int64_t>((due - capture_clock_now()) / 10'000, 0, 100);
        if (wait > 0) std::this_thread::sleep_for(base::clock().real_duration(std::chrono::milliseconds(wait)));
        if (stopped()) break;
        const std::int64_t t = capture_clock_now();
        if (t < due) continue;
        // Moved on before the checks below, so a tick without a picture still uses up its slot
        // instead of being retried at once.
        due = next_due(due, t, interval);
        // Only the game's own picture, and only while it is in front.
        if (args.foreground->load() != args.window) continue;
        platform::BgraFrame frame;
        switch ((*capture)->grab(frame, failure)) {
            case platform::GrabOutcome::frame: break;
            case platform::GrabOutcome::unavailable: continue;
            case platform::GrabOutcome::size_changed: return std::string("the screen size changed");
            case platform::GrabOutcome::failed: return failure;
        }
        // Frames are stamped with the actual tick time, not the planned one. An encode may yield
        // no output yet, hence the test that follows.
        if (auto st = (*encoder)->encode(frame, t, pending); !st) return st.error().message;
        if (!pending.empty()) {
            const auto header = (*encoder)->sequence_header();
            deliver_encoded_frames(pending, args.run, fps, size, format, header);
        }
    }
    return std::nullopt;
}

}  // namespace korvi::clips
