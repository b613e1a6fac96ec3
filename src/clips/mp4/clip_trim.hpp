#pragma once
// Trimming a clip without decoding: whole samples are copied from the clip into a new file, the video
// starting at the last key frame at or before the cut and each track's edit list starting presentation
// at the chosen time.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <vector>

#include "base/result.hpp"
#include "clips/mp4/mp4_track.hpp"

namespace korvi::clips {

/// Shortest result, in seconds (exactly this is accepted).
inline constexpr double min_trim_seconds = 0.5;
/// Added to the start and taken off the end when samples are compared with the cut points.
inline constexpr double trim_tolerance = 0.000001;

/// Holds the process-wide trim lock for its lifetime. Trims run one at a time: the caller takes it
/// before it picks the target id and keeps it until the trimmed clip's files are complete, so two trims
/// can never pick the same new id or write the same temporary file.
class TrimLock {
public:
    TrimLock();

private:
    std::unique_lock<std::mutex> lock_;
};

/// Fails with kind invalid "That trim is not valid" when start or end is not a finite number.
base::Status check_trim_range(double start, double end);

struct TrimmedTracks {
    std::vector<Mp4Track> tracks;   // the kept tracks in the clip's order
    std::uint64_t duration_ms = 0;  // the movie length of the cut
};

/// Cuts every track of `clip` to start … end seconds (clamped to the clip's length). Tracks with nothing
/// left in the range are left out. Fails with kind invalid "Could not trim the clip: a clip has to be at
/// least half a second long" when less than half a second remains. start and end must be finite.
base::Result<TrimmedTracks> cut_tracks(const Mp4File& clip, double start, double end);
/// The same, moving the kept samples' bytes out of `clip` instead of copying them.
base::Result<TrimmedTracks> cut_tracks(Mp4File&& clip, double start, double end);

struct TrimRequest {
    std::filesystem::path source;  // the clip's video
    /// Where the cut is written: the clip's id + ".trimming.mp4" in its folder when replacing, otherwise
    /// the new clip's video path.
    std::filesystem::path output;
    double start = 0;  // seconds from the beginning of the clip
    double end = 0;
    bool replace = false;              // move `output` over `source` once it is complete
    std::filesystem::path thumbnail;   // deleted after a successful replace; may be empty
};

/// Cuts the clip at `request.source` and writes the result; returns the written video as read back (a
/// probe: times and sizes, no sample bytes). The output's temporary file is created exclusively.
/// Failures (status 0):
///   invalid "That trim is not valid" — start or end is not finite;
///   invalid "Could not trim the clip: " + the reader's text, the half-second text or the writer's text;
///   local "Could not replace the clip (is it open in another program?)" — the move over the clip's video
///     failed; the output was deleted and the clip is as it was;
///   local "The trimmed clip could not be read back: " + the reader's text.
/// Runs on: a blocking-pool thread; holds the whole clip in memory while it cuts.
base::Result<Mp4File> trim_clip_video(const TrimLock& lock, const TrimRequest& request);

}  // namespace korvi::clips
