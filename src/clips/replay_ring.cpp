/*
 * Appends encoded video and sound at the back of two queues and trims them from the front. A video
 * append trims everything, a sound append just the sound. Pauses are noted as gaps, so the held
 * length counts recorded time and not elapsed time. `bytes` must stay equal to the payload of both
 * queues, so each append and removal adjusts it.
 */
#include "clips/replay_ring.hpp"

#include <chrono>
#include <unordered_set>

#include "base/clock.hpp"

namespace korvi::clips {

namespace {

void drop_front_video(Ring& ring) {
    ring.bytes -= ring.video.front().data.size();
    ring.video.pop_front();
}

}  // namespace

// A format that no held frame uses is forgotten by the next trim that finds video, and its frames
// are then refused until it is registered again.
void register_video_format(Ring& ring, std::uint32_t format, VideoFormat value) {
    ring.formats.insert_or_assign(format, std::move(value));
}

void push_video_sample(Ring& ring, std::uint32_t format, std::int64_t ts, bool key, std::vector<std::uint8_t> data) {
    if (ring.formats.empty() || !ring.formats.contains(format)) return;
    if (data.empty()) return;
    if (!ring.video.empty()) {
        const VideoSample& last = ring.video.back();
        const std::int64_t delta = ts - last.ts;
        if (delta <= 0) return;
        std::uint32_t fps = 30;
        if (auto it = ring.formats.find(last.format); it != ring.formats.end()) fps = it->second.fps ? it->second.fps : 1;
        if (format != last.format || delta > pause_threshold) {
            // One frame interval stays counted as video. At 30 fps a step of 40,000,000 less
            // 333,333 gives a gap of 39,666,667; a format change without a pause can go below zero
            // and is held at 0.
            const std::int64_t len = delta - static_cast<std::int64_t>(10'000'000u / fps);
            ring.gaps.push_back(RingGap{ts, len > 0 ? len : 0});
        }
    }
    ring.bytes += data.size();
    ring.video.push_back(VideoSample{std::move(data), ts, format, key});
    trim_ring(ring);
}

void push_audio_sample(Ring& ring, std::int64_t ts, std::vector<std::uint8_t> data) {
    if (data.empty()) return;
    ring.bytes += data.size();
    ring.audio.push_back(AudioSample{std::move(data), ts});
    if (ring.video.empty()) {
        if (ring.audio.size() >= 65) trim_audio_before(ring, ts - 30'000'000);
        return;
    }
    // Sound keeps arriving while the video stands still (the game in the background): hold it to the
    // buffer's length and a little more, counted back from the newest frame, so it cannot grow without
    // bound before the next video append trims it.
    const std::int64_t keep = static_cast<std::int64_t>(ring.held_seconds + 4) * ticks_per_second;
    trim_audio_before(ring, ts - keep);
}

// Stops at the first frame not older than t, so it relies on sound being appended in time order.
void trim_audio_before(Ring& ring, std::int64_t t) {
    while (!ring.audio.empty() && ring.audio.front().ts < t) {
        ring.bytes -= ring.audio.front().data.size();
        ring.audio.pop_front();
    }
}

void trim_ring(Ring& ring) {
    if (ring.video.empty()) return;
    const std::int64_t newest = ring.video.back().ts;
    // For 30 s held the limit is 330,000,000. The size limit counts sound as well, and the newest
    // frame survives both limits, though not the keyframe cut after them.
    const std::int64_t limit = static_cast<std::int64_t>(ring.held_seconds) * ticks_per_second + 30'000'000;
    while (ring.video.size() > 1 && (ring_held_duration(ring) > limit || ring.bytes > ring.byte_cap)) drop_front_video(ring);
    while (!ring.video.empty() && !ring.video.front().key) drop_front_video(ring);
    // If no keyframe was left, the newest time, saved before the cut, stands in. A gap ending at
    // or before this point no longer lies between held frames.
    const std::int64_t ref = ring.video.empty() ? newest : ring.video.front().ts;
    while (!ring.gaps.empty() && ring.gaps.front().at <= ref) ring.gaps.pop_front();
    trim_audio_before(ring, ref - ticks_per_second);
    std::unordered_set<std::uint32_t> used;
    for (const auto& s : ring.video) used.insert(s.format);
    std::erase_if(ring.formats, [&](const auto& entry) { return !used.contains(entry.first); });
}

// Frames at 0, 333,333 and 40,333,333 with a gap of 39,666,667 give 666,666, two frame intervals.
// A single frame gives 0.
std::int64_t ring_held_duration(const Ring& ring) {
    if (ring.video.empty()) return 0;
    const std::int64_t oldest = ring.video.front().ts;
    std::int64_t d = ring.video.back().ts - oldest;
    for (const auto& g : ring.gaps)
        if (g.at > oldest) d -= g.len;
    return d;
}

void clear_ring(Ring& ring) {
    ring.video.clear();
    ring.audio.clear();
    ring.gaps.clear();
    ring.formats.clear();
    ring.bytes = 0;
}

std::mutex& ring_mutex() {
    static std::mutex m;
    return m;
}

Ring& ring() {
    static Ring r;
    return r;
}

std::int64_t capture_clock_now() {
    const auto since = base::clock().monotonic_now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() / 100;
}

}  // namespace korvi::clips
