#pragma once
// Failure texts of the MP4 writer and reader. Callers put them behind a sentence of their own
// ("Could not save the clip: ", "Could not trim the clip: ").

#include <string_view>

namespace korvi::clips::texts {

// Shared by the writer and the reader; the system's description of the failure follows.
inline constexpr std::string_view file_error = "file error: ";
inline constexpr std::string_view clip_too_large = "clip too large";

// Writer.
inline constexpr std::string_view nothing_to_write = "nothing to write";
inline constexpr std::string_view edit_too_long = "edit too long";

// Reader.
inline constexpr std::string_view no_moov = "this is not a finished clip (no moov box)";
inline constexpr std::string_view bad_box_size = "this clip is damaged (bad box size)";
inline constexpr std::string_view index_too_large = "this clip's index is too large";
inline constexpr std::string_view missing_box_prefix = "this clip is missing its ";
inline constexpr std::string_view missing_box_suffix = " box";
inline constexpr std::string_view box_ends_early = "this clip is damaged (a box ends early)";
inline constexpr std::string_view no_timescale = "this clip has a track with no timescale";
inline constexpr std::string_view has_b_frames = "clips with B-frames cannot be trimmed here";
inline constexpr std::string_view empty_stsd = "empty stsd";
inline constexpr std::string_view no_sample_entry = "this clip has no sample entry";
inline constexpr std::string_view too_many_samples = "this clip has too many samples";
inline constexpr std::string_view tables_disagree = "this clip's sample tables disagree";
inline constexpr std::string_view chunks_short = "this clip's chunk table does not cover every sample";
inline constexpr std::string_view sample_past_end = "this clip is damaged (a sample runs past the end)";
inline constexpr std::string_view sync_out_of_order = "this clip is damaged (its key frame table is out of order)";
inline constexpr std::string_view no_video = "this clip has no video";

}  // namespace korvi::clips::texts
