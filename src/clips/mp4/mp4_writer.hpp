#pragma once
// The MP4 writer: one H.264 video track and optionally one AAC sound track, held in memory, become
// one file laid out as ftyp, moov, mdat, written to "<target>.part" and moved over the target.

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "base/result.hpp"
#include "clips/mp4/mp4_boxes.hpp"
#include "clips/mp4/mp4_track.hpp"

namespace korvi::clips {

/// One entry of the interleave plan: `count` (at least 1) consecutive samples of one track, starting
/// at sample `first`. The plan lists its chunks in file order.
struct Mp4Chunk {
    std::size_t track = 0;
    std::size_t first = 0;
    std::size_t count = 0;
};

/// Largest mdat payload the writer accepts.
inline constexpr std::uint64_t max_mdat_payload = 0x7FF00000;

/// Splits the tracks' samples into chunks of at most half a second, always serving the track whose next
/// sample comes first (ties to the earlier track).
std::vector<Mp4Chunk> plan_interleave(std::span<const Mp4Track> tracks);

/// The complete `moov` box for the plan, with `offsets[k]` the file offset of chunk k of the plan.
/// Fails with "edit too long" (a media_start above 0x7FFFFFFF) or "clip too large" (an offset of 2^32
/// or more).
base::Result<Bytes> build_moov(std::span<const Mp4Track> tracks, std::span<const Mp4Chunk> chunks,
                               std::span<const std::uint64_t> offsets, std::uint64_t duration_ms);

struct Mp4WriteOptions {
    /// Create the temporary file exclusively (O_EXCL): fail rather than reuse a ".part" that exists,
    /// which then belongs to someone else and is left alone. Without it a stale one is truncated.
    bool exclusive_temp = false;
};

/// The temporary file of a target: its extension replaced by "mp4.part".
std::filesystem::path mp4_temp_path(const std::filesystem::path& target);

/// Writes the tracks (in `trak` order, video first) as one MP4 file at `target` and returns the file's
/// length. Failures, all of kind local, with these messages: "nothing to write" (no track has a sample;
/// nothing is created), "clip too large", "edit too long", "file error: " + the system's description.
/// The target is either untouched or the complete new file; the temporary file never outlives a failure
/// that this call caused. Keeps no state and takes no lock: concurrent writes need different targets.
/// Runs on: the caller's thread (a save thread or a blocking-pool thread).
base::Result<std::uint64_t> write_mp4(const std::filesystem::path& target, std::span<const Mp4Track> tracks,
                                      std::uint64_t duration_ms, Mp4WriteOptions options = {});

}  // namespace korvi::clips
