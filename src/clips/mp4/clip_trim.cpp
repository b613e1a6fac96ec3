/*
 * Shortens a clip by keeping whole encoded samples, without decoding or encoding anything. Each
 * track is cut on its own, then given a media_start or a delay_ms so that picture and sound still
 * line up at the wanted start. trim_clip_video reads the source, cuts it, writes the result,
 * optionally renames it over the source and reads it back. Its TrimLock parameter makes the caller
 * show that it holds the lock shared by all trims in the process.
 */
#include "clips/mp4/clip_trim.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>

#include "clips/mp4/clip_trim_texts.hpp"
#include "clips/mp4/mp4_reader.hpp"
#include "clips/mp4/mp4_writer.hpp"

namespace korvi::clips {

namespace {

using base::Error;
__extension__ using Int128 = __int128;

std::mutex& trim_mutex() {
    static std::mutex m;
    return m;
}

// Nearest integer, halves away from zero; negative as 0, beyond the 64-bit range as its largest value.
std::uint64_t round_to_u64(double v) {
    const double r = std::round(v);
    // Written as a negation so that NaN also gives 0.
    if (!(r > 0)) return 0;
    // The bound is 2^64, because the largest 64-bit value itself has no exact double.
    if (r >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(r);
}

Error could_not_trim(std::string_view why) {
    return Error::invalid(std::string(texts::could_not_trim) + std::string(why));
}

// End of the first video track on the movie timeline, in seconds.
double video_end(const Mp4Track& v) {
    // 128 bits keep the sum from wrapping and let the subtraction go below zero before it is
    // raised to 0.
    Int128 ticks = 0;
    if (!v.samples.empty()) ticks = static_cast<Int128>(v.samples.back().dts) + v.samples.back().duration;
    ticks -= static_cast<Int128>(v.media_start);
    if (ticks < 0) ticks = 0;
    return static_cast<double>(ticks) / static_cast<double>(v.timescale) + static_cast<double>(v.delay_ms) / 1000.0;
}

// A const track gives copies of the kept samples' bytes; a mutable one gives them up.
template <class Track>
std::optional<Mp4Track> cut_track(Track& t, double start, double a, double b) {
    const std::size_t n = t.samples.size();
    if (n == 0) return std::nullopt;
    std::optional<std::size_t> first, last;
    for (std::size_t i = 0; i < n; ++i)
        if (sample_time(t, i) < b) last = i;
    // Sound starts with the first frame that is still playing after a, so a frame that straddles
    // the start is kept.
    if (t.audio) {
        for (std::size_t i = 0; i < n && !first; ++i)
            if (sample_time(t, i) + static_cast<double>(t.samples[i].duration) / t.timescale > a) first = i;
        if (!first || !last || *last < *first) return std::nullopt;
    } else {
        // Picture can only be decoded from a keyframe, so it starts at the last one at or before
        // a, or at the track's first when none is that early.
        std::optional<std::size_t> first_key;
        for (std::size_t i = 0; i < n; ++i) {
            if (!t.samples[i].key) continue;
            if (!first_key) first_key = i;
            if (sample_time(t, i) <= a) first = i;
        }
        if (!first_key) return std::nullopt;
        if (!first) first = first_key;
        // When the range ends before that keyframe, the keyframe alone is kept, so the track is
        // not left empty.
        if (!last || *last < *first) last = first;
    }

    Mp4Track out;
    out.entry = t.entry;
    out.timescale = t.timescale;
    out.width = t.width;
    out.height = t.height;
    out.audio = t.audio;
    const std::uint64_t base_dts = t.samples[*first].dts;
    out.samples.reserve(*last - *first + 1);
    for (std::size_t i = *first; i <= *last; ++i) {
        auto& s = t.samples[i];
        if constexpr (std::is_const_v<Track>) {
            out.samples.push_back({s.data, s.dts - base_dts, s.duration, s.key});
        } else {
            out.samples.push_back({std::move(s.data), s.dts - base_dts, s.duration, s.key});
        }
    }
    // A keyframe at 4 s for a start of 5 s gives a media_start of 90,000 at 90 kHz, so the extra
    // second is skipped. A first sample at 5.5 s gives a delay of 500 ms instead.
    const double at = sample_time(t, *first);
    if (start >= at) {
        out.media_start = round_to_u64((start - at) * t.timescale);
    } else {
        out.delay_ms = round_to_u64((at - start) * 1000.0);
    }
    return out;
}

template <class File>
base::Result<TrimmedTracks> cut_clip(File& clip, double start, double end) {
    // Infinity means not known yet; the shorter of the file's duration and the picture's end wins.
    // With neither, the length becomes 0.
    double length = std::numeric_limits<double>::infinity();
    if (clip.duration_ms != 0) length = static_cast<double>(clip.duration_ms) / 1000.0;
    const auto video = std::find_if(clip.tracks.begin(), clip.tracks.end(), [](const Mp4Track& t) { return !t.audio; });
    if (video != clip.tracks.end() && video->timescale != 0) length = std::min(length, video_end(*video));
    if (!std::isfinite(length)) length = 0;

    start = std::clamp(start, 0.0, length);
    end = std::clamp(end, 0.0, length);
    if (end - start < min_trim_seconds) return could_not_trim(texts::trim_too_short);

    TrimmedTracks out;
    // Both edges move inward, so that rounding does not keep a sound frame ending right at the
    // start or a sample beginning right at the end.
    const double a = start + trim_tolerance;
    const double b = end - trim_tolerance;
    for (auto& t : clip.tracks) {
        // A zero timescale would mean dividing by zero, so such a track is left out.
        if (t.timescale == 0) continue;
        if (auto cut = cut_track(t, start, a, b)) out.tracks.push_back(std::move(*cut));
    }
    // The requested length, not that of the kept samples, which may begin earlier.
    out.duration_ms = round_to_u64((end - start) * 1000.0);
    return out;
}

}  // namespace

TrimLock::TrimLock() : lock_(trim_mutex()) {}

base::Status check_trim_range(double start, double end) {
    if (!std::isfinite(start) || !std::isfinite(end)) return Error::invalid(texts::trim_not_valid);
    return {};
}

base::Result<TrimmedTracks> cut_tracks(const Mp4File& clip, double start, double end) {
    return cut_clip(clip, start, end);
}

base::Result<TrimmedTracks> cut_tracks(Mp4File&& clip, double start, double end) {
    // A named rvalue is an lvalue here, so cut_clip sees a mutable file and moves the sample bytes
    // out.
    return cut_clip(clip, start, end);
}

base::Result<Mp4File> trim_clip_video(const TrimLock&, const TrimRequest& request) {
    if (auto st = check_trim_range(request.start, request.end); !st) return st.error();

    TrimmedTracks cut;
    {
        // The whole source is held only while it is cut; the copies are what gets written.
        auto clip = read_mp4(request.source, true);
        if (!clip) return could_not_trim(clip.error().message);
        auto tracks = cut_tracks(std::move(*clip), request.start, request.end);
        if (!tracks) return tracks.error();
        cut = std::move(*tracks);
    }

    auto written = write_mp4(request.output, cut.tracks, cut.duration_ms, {.exclusive_temp = true});
    if (!written) return could_not_trim(written.error().message);
    // Frees the sample bytes before the file is read back.
    cut.tracks.clear();

    std::filesystem::path video = request.output;
    if (request.replace) {
        // The rename puts the finished file in place of the source in one step; if it fails, the
        // source is untouched and the output is deleted.
        if (std::rename(request.output.c_str(), request.source.c_str()) != 0) {
            ::unlink(request.output.c_str());  // a failure to delete is ignored
            return Error::local(texts::could_not_replace);
        }
        // The thumbnail was made from the uncut video, so it goes only once the replacement has
        // succeeded.
        if (!request.thumbnail.empty()) ::unlink(request.thumbnail.c_str());
        video = request.source;
    }

    // An error from here on does not undo the trim: the new file is already in place.
    auto back = read_mp4(video, false);
    if (!back) return Error::local(std::string(texts::read_back_failed) + back.error().message);
    return back;
}

}  // namespace korvi::clips
