#pragma once
// The MP4 reader: turns a finished clip file back into the writer's track records. It accepts what
// the writer produces and a wider but bounded family of plain MP4 files; every size, count and offset
// read from the file is checked (in overflow-safe 64-bit arithmetic) before use.

#include <cstdint>
#include <filesystem>

#include "base/result.hpp"
#include "clips/mp4/mp4_track.hpp"

namespace korvi::clips {

/// Largest file the reader opens (2 GiB; exactly that is accepted).
inline constexpr std::uint64_t max_clip_file = 0x80000000;
/// Largest `moov` box, header included.
inline constexpr std::uint64_t max_index_box = 0x4000000;
/// Most samples a track may hold.
inline constexpr std::uint64_t max_samples = 10'000'000;
/// Most samples the video and sound tracks of one file may hold together: a clip's two tracks at the
/// track limit. It bounds the memory a crafted index of many small tracks could claim.
inline constexpr std::uint64_t max_samples_in_file = 2 * max_samples;

/// Reads the clip at `path`. With `load_data` every sample's bytes are read too; without it the read
/// touches only the box headers and the `moov` payload (a probe). Video and sound tracks are kept in
/// file order; tracks of any other handler are left out.
///
/// Failures carry one of the texts of mp4_texts.hpp as their message: kind local for "file error: " +
/// the system's description, kind invalid for everything else (damaged or unsupported files, including
/// "clips with B-frames cannot be trimmed here" for any file with a `ctts` box).
/// Memory: at most 64 MiB of index, at most 10,000,000 samples a track and twice that in all, and with
/// `load_data` at most the
/// file's own length of sample bytes. Keeps no state; runs on the caller's thread.
base::Result<Mp4File> read_mp4(const std::filesystem::path& path, bool load_data);

}  // namespace korvi::clips
