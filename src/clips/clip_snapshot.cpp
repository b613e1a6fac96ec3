#include "clips/clip_snapshot.hpp"

#include <array>

#include "clips/mp4/mp4_boxes.hpp"

namespace korvi::clips {

namespace {

__extension__ using Int128 = __int128;

struct Segment {
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::int64_t offset = 0;
};

bool same_format(const VideoFormat& a, const VideoFormat& b) {
    return a.width == b.width && a.height == b.height && a.sps == b.sps && a.pps == b.pps;
}

// (delta × scale) / 10,000,000 with a 128-bit product, truncated toward zero.
std::int64_t rescale(std::int64_t delta, std::int64_t scale) {
    return static_cast<std::int64_t>(static_cast<Int128>(delta) * scale / ticks_per_second);
}

}  // namespace

std::optional<ClipData> snapshot_ring(const Ring& ring, std::uint64_t end, std::int64_t window, bool highlight) {
    if (end == 0 || end > ring.video.size() || ring.formats.empty()) return std::nullopt;
    const std::size_t last = static_cast<std::size_t>(end - 1);
    auto fmt_it = ring.formats.find(ring.video[last].format);
    if (fmt_it == ring.formats.end()) return std::nullopt;
    const VideoFormat format = fmt_it->second;
    const std::uint32_t rate = format.fps ? format.fps : 1;
    const std::int64_t interval = static_cast<std::int64_t>(10'000'000u / rate);

    // The format run: older samples of the same format (by id, or by equal parameters).
    std::size_t first = last;
    while (first > 0) {
        const auto& prev = ring.video[first - 1];
        const auto& cur = ring.video[first];
        if (prev.format != cur.format) {
            auto it = ring.formats.find(prev.format);
            if (it == ring.formats.end() || !same_format(it->second, format)) break;
        }
        --first;
    }

    // Segments without pauses, and each sample's segment.
    std::vector<Segment> segments;
    std::vector<std::size_t> seg_of(last - first + 1);
    for (std::size_t i = first; i <= last; ++i) {
        const auto& s = ring.video[i];
        if (i == first || s.format != ring.video[i - 1].format || s.ts - ring.video[i - 1].ts > pause_threshold)
            segments.push_back(Segment{s.ts, 0, 0});
        segments.back().end = s.ts + interval;
        seg_of[i - first] = segments.size() - 1;
    }
    for (std::size_t k = segments.size() - 1; k-- > 0;)
        segments[k].offset = segments[k + 1].offset + (segments[k + 1].start - segments[k].end);
    auto shifted = [&](std::size_t i) { return ring.video[i].ts + segments[seg_of[i - first]].offset; };

    const std::int64_t end_time = ring.video[last].ts + interval;
    const std::int64_t start_limit = end_time - (window + interval / 2);

    std::optional<std::size_t> s;
    if (highlight) {
        for (std::size_t i = last + 1; i-- > first;) {
            if (ring.video[i].key && shifted(i) <= start_limit + interval) {
                s = i;
                break;
            }
        }
    }
    if (!s) {
        for (std::size_t i = first; i <= last; ++i) {
            if (ring.video[i].key && shifted(i) >= start_limit) {
                s = i;
                break;
            }
        }
    }
    if (!s) {
        for (std::size_t i = last + 1; i-- > first;) {
            if (ring.video[i].key) {
                s = i;
                break;
            }
        }
    }
    if (!s) return std::nullopt;
    const std::int64_t base = shifted(*s);

    if (format.sps.size() < 4 || format.pps.empty() || format.sps.size() >= 65'536 || format.pps.size() >= 65'536)
        return std::nullopt;

    Mp4Track video;
    video.samples.reserve(last - *s + 1);
    for (std::size_t i = *s; i <= last; ++i) {
        Mp4Sample m;
        m.data = ring.video[i].data;
        m.key = ring.video[i].key;
        std::int64_t dts = rescale(shifted(i) - base, 90'000);
        if (dts < 0) dts = 0;
        if (!video.samples.empty() && static_cast<std::uint64_t>(dts) <= video.samples.back().dts)
            dts = static_cast<std::int64_t>(video.samples.back().dts + 1);
        if (video.samples.empty()) dts = 0;
        m.dts = static_cast<std::uint64_t>(dts);
        video.samples.push_back(std::move(m));
    }
    for (std::size_t k = 0; k + 1 < video.samples.size(); ++k) {
        const std::uint64_t d = video.samples[k + 1].dts - video.samples[k].dts;
        video.samples[k].duration = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::max<std::uint64_t>(d, 1), 0xFFFFFFFFu));
    }
    video.samples.back().duration = 90'000u / rate;
    video.entry = build_avc1_entry(format.sps, format.pps, format.width, format.height);
    video.timescale = 90'000;
    video.width = format.width;
    video.height = format.height;
    video.audio = false;

    ClipData clip;
    clip.width = format.width;
    clip.height = format.height;

    // Sound: each frame by its midpoint into a segment, then shifted like the picture. The frames lie
    // back to back; a removed pause takes whole frames out of the sound but an exact length out of the
    // picture, so where the sound goes on after a pause, frames are left out (or, rarely, a short
    // silence is put in) until the sound is again within half a frame of the picture. What is left over
    // is carried to the next pause instead of adding up.
    Mp4Track sound;
    std::optional<std::int64_t> first_sound;
    std::int64_t lead = 0;          // 48 kHz ticks from the first picture to the first sound frame
    std::uint64_t next_dts = 0;     // where the next kept frame goes
    const Segment* last_seg = nullptr;
    bool after_pause = false;
    for (const auto& a : ring.audio) {
        const std::int64_t mid = a.ts + aac_frame_ticks / 2;
        const Segment* seg = nullptr;
        for (const auto& g : segments) {
            if (g.start - aac_frame_ticks <= mid && mid < g.end) {
                seg = &g;
                break;
            }
        }
        if (!seg) continue;
        const std::int64_t t = a.ts + seg->offset;
        if (!(t + aac_frame_ticks > base && t < end_time)) continue;
        if (!first_sound) {
            first_sound = t;
            lead = rescale(t - base, 48'000);
        } else if (seg != last_seg) {
            after_pause = true;
        }
        last_seg = seg;
        if (after_pause) {
            // How much later than the picture this frame would play, in 48 kHz ticks.
            const std::int64_t late = lead + static_cast<std::int64_t>(next_dts) - rescale(t - base, 48'000);
            if (late > 512) continue;
            if (late < -512) {
                sound.samples.back().duration += static_cast<std::uint32_t>(-late);
                next_dts += static_cast<std::uint64_t>(-late);
            }
            after_pause = false;
        }
        Mp4Sample m;
        m.data = a.data;
        m.dts = next_dts;
        m.duration = 1024;
        m.key = true;
        next_dts += 1024;
        sound.samples.push_back(std::move(m));
    }

    clip.tracks.push_back(std::move(video));
    if (!sound.samples.empty()) {
        if (lead > 0) {
            sound.media_start = 0;
            sound.delay_ms = static_cast<std::uint64_t>(lead * 1000 / 48'000);
        } else {
            sound.media_start = static_cast<std::uint64_t>(-lead);
            sound.delay_ms = 0;
        }
        static constexpr std::array<std::uint8_t, 2> asc{0x11, 0x90};
        sound.entry = write_mp4a_sample_entry(asc);
        sound.timescale = 48'000;
        sound.audio = true;
        clip.tracks.push_back(std::move(sound));
    }
    clip.duration_ms = static_cast<std::uint64_t>((end_time - base + 5'000) / 10'000);
    return clip;
}

}  // namespace korvi::clips
