/*
 * Saves a stretch of the replay ring as a clip: the MP4, its metadata file, then a saved event.
 * save_clip takes the configured number of seconds up to the newest sample and gives up when
 * another save is running; save_clip_worker waits its turn, takes the span between two wall-clock
 * times and then deletes surplus highlights. Both hold the save lock throughout, and the ring lock
 * only for the snapshot, so the clip is written to disk after the ring is free again.
 */
#include "clips/clip_save.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <limits>
#include <mutex>
#include <system_error>

#include "base/clock.hpp"
#include "base/last_launch.hpp"
#include "clips/clip_chime.hpp"
#include "clips/clip_texts.hpp"
#include "clips/mp4/mp4_writer.hpp"
#include "clips/replay_ring.hpp"
#include "context/app_context.hpp"
#include "prefs/prefs_store.hpp"

namespace korvi::clips {

namespace {

using base::Error;

// Held for a whole save, so that no other save here can take the id name_clip chose before its
// file exists. Taken before ring_mutex(); keep that order, or two threads could block each other.
std::mutex& save_mutex() {
    static std::mutex m;
    return m;
}

// u (Unix ms) on the capture clock, given one reading of both clocks; signed, saturating.
std::int64_t capture_time_of(std::int64_t c, std::int64_t w, std::uint64_t u) {
    __extension__ using Int128 = __int128;
    // One ms is 10'000 ticks. With c = 50'000'000, w = 1'000'000 and u = 999'000, u lies 1'000 ms
    // back, so the result is 50'000'000 - 10'000'000 = 40'000'000. In 64 bits a very large u would
    // overflow before the clamp.
    const Int128 t = static_cast<Int128>(c) - (static_cast<Int128>(w) - static_cast<Int128>(u)) * 10'000;
    if (t > std::numeric_limits<std::int64_t>::max()) return std::numeric_limits<std::int64_t>::max();
    if (t < std::numeric_limits<std::int64_t>::min()) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(t);
}

void emit_clip_saved(context::AppContext& app, const ClipItem& item) {
    app.emit_ordered(clip_saved_event, clip_item_json(item));
}

std::size_t prune_highlights(const fs::path& folder, std::uint16_t keep) {
    std::size_t deleted = 0, untouched = 0;
    for (const auto& item : list_clips(folder)) {
        // Favourites and titled clips are neither deleted nor counted. With `keep` 2 and five
        // other highlights, the first two that list_clips returns stay and the other three go.
        if (!item.highlight || item.favourite || item.title) continue;
        if (untouched++ < keep) continue;
        auto paths = clip_paths(folder, item.id);
        if (!paths) continue;
        std::error_code ec;
        // The video goes first: if it can't be removed, metadata and thumbnail stay with it and
        // the clip is not counted as deleted.
        if (!fs::remove(paths->video, ec) || ec) continue;
        fs::remove(paths->meta, ec);
        fs::remove(paths->thumb, ec);
        ++deleted;
    }
    return deleted;
}

}  // namespace

std::unique_lock<std::mutex> hold_save_lock_for_tests() { return std::unique_lock<std::mutex>(save_mutex()); }

std::string_view clip_region_label(base::Region region) {
    static constexpr std::array<std::string_view, 3> labels{"KorviRP", "KorviRP Vardel", "KorviRP Voice"};
    // The enum value is the index, so the labels must follow the order of base::Region.
    return labels[static_cast<std::size_t>(region)];
}

std::string clip_time_label(std::int64_t unix_ms) {
    const std::time_t secs = static_cast<std::time_t>(unix_ms / 1000);
    std::tm tm{};
    localtime_r(&secs, &tm);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d.%02d.%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

base::Region last_launched_region(context::AppContext& app) {
    return base::last_launched_region(prefs::prefs_snapshot(app).region);
}

base::Result<ClipItem> write_clip(const std::optional<fs::path>& folder, const ClipData& clip, base::Region region,
                                  const std::optional<std::string>& highlight) {
    if (!folder) return Error::local(texts::no_clips_folder);
    std::error_code ec;
    fs::create_directories(*folder, ec);
    if (ec || !fs::is_directory(*folder, ec)) return Error::local(texts::cannot_create_folder, ec.message());
    const std::string label = std::string(clip_region_label(region)) + " " + clip_time_label(base::now_unix_ms());
    const std::string id = name_clip(*folder, label);
    auto paths = clip_paths(*folder, id);
    if (!paths) return Error::local(texts::cannot_name_clip);
    if (auto written = write_mp4(paths->video, clip.tracks, clip.duration_ms); !written)
        return Error::local(std::string(texts::could_not_save_prefix) + written.error().message, written.error().detail);
    Meta meta;
    meta.region = region;
    meta.created_ms = static_cast<std::uint64_t>(base::now_unix_ms());
    meta.duration_ms = clip.duration_ms;
    meta.width = clip.width;
    meta.height = clip.height;
    meta.highlight = highlight;
    if (auto st = write_clip_meta(paths->meta, meta); !st) return st.error();
    auto item = clip_info(id, *paths);
    if (!item) return Error::not_found(texts::clip_gone);
    return std::move(*item);
}

base::Result<ClipItem> save_clip(context::AppContext& app) {
    std::unique_lock save(save_mutex(), std::try_to_lock);
    if (!save.owns_lock()) return Error::rate_limited(texts::save_busy);
    const auto prefs = prefs::prefs_snapshot(app);
    std::optional<ClipData> clip;
    {
        std::lock_guard lock(ring_mutex());
        const Ring& r = ring();
        clip = snapshot_ring(r, r.video.size(), static_cast<std::int64_t>(prefs.clips.seconds) * ticks_per_second, false);
    }
    if (!clip) return Error::not_found(texts::nothing_recorded);
    auto item = write_clip(clips_folder(prefs.clips.folder), *clip, last_launched_region(app), std::nullopt);
    clip.reset();
    if (!item) return item.error();
    emit_clip_saved(app, *item);
    if (prefs.clips.chime) play_clip_chime();
    return item;
}

void save_clip_worker(context::AppContext& app, const std::string& name, std::uint64_t start_ms, std::uint64_t end_ms,
                      std::uint16_t keep) {
    std::lock_guard save(save_mutex());
    // Both clocks are read back to back, since capture_time_of treats them as one instant; time
    // passing between the two reads shifts the whole span.
    const std::int64_t c = capture_clock_now();
    const std::int64_t w = base::now_unix_ms();
    std::optional<ClipData> clip;
    {
        std::lock_guard lock(ring_mutex());
        const Ring& r = ring();
        const std::int64_t end_limit = capture_time_of(c, w, end_ms);
        // Held samples at or before the end limit (timestamps strictly increase).
        auto it = std::upper_bound(r.video.begin(), r.video.end(), end_limit,
                                   [](std::int64_t t, const VideoSample& s) { return t < s.ts; });
        // A count, and so one past the last sample to keep: timestamps 10, 20, 30 with limit 20
        // give 2. 0 means everything held is newer than the end.
        const std::uint64_t end = static_cast<std::uint64_t>(it - r.video.begin());
        if (end == 0) return;
        __extension__ using Int128 = __int128;
        Int128 window = static_cast<Int128>(r.video[end - 1].ts) - capture_time_of(c, w, start_ms);
        // At least one second, also when the start lies after the last sample and the difference
        // is negative. The cap below keeps the value within the 64-bit cast.
        if (window <= ticks_per_second) window = ticks_per_second;
        if (window > std::numeric_limits<std::int64_t>::max() / 2) window = std::numeric_limits<std::int64_t>::max() / 2;
        clip = snapshot_ring(r, end, static_cast<std::int64_t>(window), true);
    }
    if (!clip) return;
    const auto prefs = prefs::prefs_snapshot(app);
    const auto folder = clips_folder(prefs.clips.folder);
    auto item = write_clip(folder, *clip, last_launched_region(app), name);
    clip.reset();
    // The caller learns nothing of a failed write: the save ends here, without an event.
    if (!item) return;
    emit_clip_saved(app, *item);
    if (!folder) return;
    if (const std::size_t deleted = prune_highlights(*folder, keep); deleted > 0)
        app.emit(clips_pruned_event, nlohmann::json(deleted));
}

}  // namespace korvi::clips
