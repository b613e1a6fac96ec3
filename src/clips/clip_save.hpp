#pragma once
// Saving clips: the last seconds of the replay buffer on request or on the hot key (save_clip), or a
// highlight's stretch of time followed by pruning of old untouched highlight clips (save_clip_worker).
// Only one save runs at a time (the save lock); lock order: the save lock, then the buffer's mutex.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/region.hpp"
#include "base/result.hpp"
#include "clips/clip_library.hpp"
#include "clips/clip_snapshot.hpp"

namespace korvi::context {
class AppContext;
}

namespace korvi::clips {

inline constexpr std::string_view clip_saved_event = "clips:saved";
inline constexpr std::string_view clips_pruned_event = "clips:pruned";

/// "KorviRP", "KorviRP Vardel", "KorviRP Voice".
std::string_view clip_region_label(base::Region region);
/// Local time as "YYYY-MM-DD HH.MM.SS".
std::string clip_time_label(std::int64_t unix_ms);

/// The region launched last in this run, else the preferred one.
base::Region last_launched_region(context::AppContext& app);

/// Writes a new clip into `folder`: the MP4, then its sidecar. Fails with local "There is no clips
/// folder on this PC", "Could not create the clips folder", "Could not name the clip", "Could not save
/// the clip: " + the writer's text, the sidecar's own errors, or not_found "That clip is no longer in
/// your clips folder".
base::Result<ClipItem> write_clip(const std::optional<fs::path>& folder, const ClipData& clip, base::Region region,
                                  const std::optional<std::string>& highlight);

/// Saves the last `seconds` of the buffer. Refused at once with rate_limited "A clip is already being
/// saved" while another save runs; not_found "Nothing has been recorded yet. ..." for an empty buffer.
/// Emits "clips:saved" and plays the chime (when the preference says so). Blocking; any thread.
base::Result<ClipItem> save_clip(context::AppContext& app);

/// Saves the stretch start_ms .. end_ms (Unix ms) as a highlight clip named `name`, waiting for any
/// other save first, then deletes the oldest untouched highlight clips beyond `keep` and emits
/// "clips:pruned" with the count. Reports nothing on failure. Blocking; any thread.
void save_clip_worker(context::AppContext& app, const std::string& name, std::uint64_t start_ms, std::uint64_t end_ms,
                      std::uint16_t keep);

/// Holds the save lock for as long as the result lives, as a running save would (tests only).
std::unique_lock<std::mutex> hold_save_lock_for_tests();

}  // namespace korvi::clips
