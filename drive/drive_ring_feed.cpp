/*
 * Turns the samples of an MP4 clip into a filled replay ring, stamped as if capture had just
 * ended. The request and the file are checked before the ring is touched, so a refused request
 * leaves its contents as they were. Media times in seconds are first stretched by the requested
 * pauses, then anchored so that the latest sample falls on the capture clock's current reading.
 * Clearing, registering formats, pushing and measuring all happen under one hold of the ring
 * mutex.
 */
#include "drive/drive_ring_feed.hpp"

#include <cmath>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "clips/mp4/mp4_reader.hpp"
#include "clips/recorder_status.hpp"
#include "clips/replay_ring.hpp"

namespace korvi::drive {

namespace {

using base::Error;

// SPS and PPS from the avcC box inside an avc1 sample entry.
bool parameter_sets(const std::vector<std::uint8_t>& entry, std::vector<std::uint8_t>& sps, std::vector<std::uint8_t>& pps) {
    const std::string_view bytes(reinterpret_cast<const char*>(entry.data()), entry.size());
    // The box is found by searching for its type bytes, so the other fields and boxes of the
    // sample entry need no parsing.
    const std::size_t at = bytes.find("avcC");
    if (at == std::string_view::npos) return false;
    // With "avcC" at offset 86, p becomes 95, the byte whose low five bits count the SPS entries.
    std::size_t p = at + 4 + 5;  // version, profile, compatibility, level, length size
    // The checked at() turns a truncated box into an out_of_range exception, which the catch below
    // reports as false.
    auto u8 = [&](std::size_t i) { return static_cast<std::size_t>(entry.at(i)); };
    try {
        if ((u8(p) & 0x1F) < 1) return false;
        const std::size_t sps_len = (u8(p + 1) << 8) | u8(p + 2);
        p += 3;
        // Lengths are 16-bit big-endian, and this test must precede assign, because iterator
        // arithmetic past the end is not checked.
        if (p + sps_len > entry.size()) return false;
        sps.assign(entry.begin() + static_cast<long>(p), entry.begin() + static_cast<long>(p + sps_len));
        p += sps_len;
        if (u8(p) < 1) return false;
        const std::size_t pps_len = (u8(p + 1) << 8) | u8(p + 2);
        p += 3;
        if (p + pps_len > entry.size()) return false;
        pps.assign(entry.begin() + static_cast<long>(p), entry.begin() + static_cast<long>(p + pps_len));
    } catch (const std::out_of_range&) {
        return false;
    }
    return true;
}

}  // namespace

base::Result<nlohmann::ordered_json> feed_ring(const nlohmann::json& request) {
    if (!request.is_object() || !request.contains("file") || !request["file"].is_string())
        return Error::invalid("korvi-drive: a ring feed names an MP4 in \"file\"");
    // Pairs may come in any order, since each is later compared with the original media time and
    // their lengths simply add up.
    std::vector<std::pair<double, double>> pauses;  // media seconds, pause seconds
    if (auto it = request.find("gapMs"); it != request.end()) {
        if (!it->is_array()) return Error::invalid("korvi-drive: \"gapMs\" is a list of [atMs, lengthMs] pairs");
        for (const auto& g : *it) {
            if (!g.is_array() || g.size() != 2 || !g[0].is_number() || !g[1].is_number() || g[1].get<double>() < 0)
                return Error::invalid("korvi-drive: \"gapMs\" is a list of [atMs, lengthMs] pairs");
            pauses.emplace_back(g[0].get<double>() / 1000.0, g[1].get<double>() / 1000.0);
        }
    }
    std::optional<double> format_at;
    if (auto it = request.find("formatAtMs"); it != request.end()) {
        if (!it->is_number()) return Error::invalid("korvi-drive: \"formatAtMs\" is a media time in ms");
        format_at = it->get<double>() / 1000.0;
    }
    auto file = clips::read_mp4(request["file"].get<std::string>(), true);
    if (!file) return Error::invalid("korvi-drive: " + file.error().message);
    const clips::Mp4Track* video = nullptr;
    const clips::Mp4Track* sound = nullptr;
    // The first track of each kind wins; sound may be missing, video may not.
    for (const auto& t : file->tracks) {
        if (!t.audio && !video) video = &t;
        if (t.audio && !sound) sound = &t;
    }
    // The empty check also protects the size() - 1 expressions below from wrapping around.
    if (!video || video->samples.empty()) return Error::invalid("korvi-drive: the file has no video");
    clips::VideoFormat format;
    if (!parameter_sets(video->entry, format.sps, format.pps)) return Error::invalid("korvi-drive: the video has no avcC");
    format.width = video->width;
    format.height = video->height;
    const double span = clips::sample_time(*video, video->samples.size() - 1) -
                        clips::sample_time(*video, 0);
    // Average rate over the intervals: 301 samples spanning 10 s give 300 / 10 = 30. A single
    // sample has no span and falls back to 30.
    format.fps = static_cast<std::uint32_t>(std::lround(span > 0 ? (video->samples.size() - 1) / span : 30));

    // Media time to capture time: the pauses before a sample push it later; the newest sample is now.
    auto shifted = [&](double t) {
        double s = t;
        // With a pause of 5 s at 2 s, a sample at 1.9 s stays there, while one at exactly 2 s
        // moves to 7 s.
        for (const auto& [at, len] : pauses)
            if (t >= at) s += len;
        return s;
    };
    double newest = shifted(clips::sample_time(*video, video->samples.size() - 1));
    // Taking the later of the two tracks' ends keeps the last sample of either from being stamped
    // after now.
    if (sound && !sound->samples.empty()) newest = std::max(newest, shifted(clips::sample_time(*sound, sound->samples.size() - 1)));
    const std::int64_t now = clips::capture_clock_now();
    auto capture_ts = [&](double t) {
        // Capture time counts 10,000,000 ticks per second, so a sample 0.5 s before the newest
        // gets now - 5,000,000.
        return now - static_cast<std::int64_t>(std::llround((newest - shifted(t)) * 1e7));
    };

    std::size_t pushed_video = 0, pushed_audio = 0;
    double held = 0;
    {
        // Held until the duration is read, so other holders of this mutex never see a half-filled
        // ring and the answer describes exactly this feed.
        std::lock_guard lock(clips::ring_mutex());
        clips::Ring& ring = clips::ring();
        clips::clear_ring(ring);
        clips::register_video_format(ring, 1, format);
        for (std::size_t i = 0; i < video->samples.size(); ++i) {
            const double t = clips::sample_time(*video, i);
            // With formatAtMs 5000, a sample at 4.98 s keeps id 1 and one at 5 s gets id 2. The
            // comparison uses media time, so pauses do not move the switch.
            const std::uint32_t id = format_at && t >= *format_at ? 2 : 1;
            // A restarted encoder registers its format before its first sample.
            if (!ring.formats.contains(id)) clips::register_video_format(ring, id, format);
            clips::push_video_sample(ring, id, capture_ts(t), video->samples[i].key, video->samples[i].data);
            ++pushed_video;
        }
        if (sound) {
            for (std::size_t i = 0; i < sound->samples.size(); ++i) {
                // Sound goes through the same time mapping as video, which keeps the two in step
                // across pauses.
                clips::push_audio_sample(ring, capture_ts(clips::sample_time(*sound, i)), sound->samples[i].data);
                ++pushed_audio;
            }
        }
        held = clips::held_seconds_of(clips::ring_held_duration(ring));
    }
    nlohmann::ordered_json answer = nlohmann::ordered_json::object();
    answer["video"] = pushed_video;
    answer["audio"] = pushed_audio;
    answer["heldSeconds"] = held;
    return answer;
}

}  // namespace korvi::drive
