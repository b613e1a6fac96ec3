/*
 * Holds the fixed wording of clip failures in one place, so that callers need not repeat it. The
 * entries are views of string literals, so they stay valid for the whole run. Those that end in a
 * colon and a space are prefixes, to which the caller appends the reason directly.
 */
#pragma once
// Sentences of the clip library, the clip commands and saving, as the player reads them.

#include <string_view>

namespace korvi::clips::texts {

inline constexpr std::string_view no_clips_folder = "There is no clips folder on this PC";
// Sharing answers with this both for an id that gives no paths and for a clip that does not exist;
// clip_gone is for a file that disappears after that check.
inline constexpr std::string_view not_a_clip = "That is not a clip";
inline constexpr std::string_view clip_gone = "That clip is no longer in your clips folder";
inline constexpr std::string_view cannot_write_folder = "Could not write to the clips folder";
inline constexpr std::string_view cannot_save_details = "Could not save the clip details";
inline constexpr std::string_view cannot_create_folder = "Could not create the clips folder";
inline constexpr std::string_view cannot_open_folder = "Could not open the folder";
inline constexpr std::string_view cannot_name_clip = "Could not name the clip";

inline constexpr std::string_view title_too_long = "That title is too long";
inline constexpr std::string_view trash_failed = "Windows could not move the clip to the Recycle Bin";
inline constexpr std::string_view thumb_too_large = "That thumbnail is too large";
inline constexpr std::string_view thumb_not_valid = "That thumbnail is not valid";
inline constexpr std::string_view thumb_not_jpeg = "That thumbnail is not a JPEG";
inline constexpr std::string_view cannot_save_thumb = "Could not save the thumbnail";

inline constexpr std::string_view save_busy = "A clip is already being saved";
inline constexpr std::string_view nothing_recorded =
    "Nothing has been recorded yet. Clips records while the game is the window in front.";
/// Followed by the MP4 writer's text.
inline constexpr std::string_view could_not_save_prefix = "Could not save the clip: ";
inline constexpr std::string_view could_not_save = "Could not save the clip";

// The figure has to follow max_share_bytes: 95 × 1,048,576 = 99,614,720.
inline constexpr std::string_view share_too_big =
    "This clip is too big to share (95 MB at most). Trim it shorter first.";
/// Followed by the MP4 reader's text.
inline constexpr std::string_view share_unreadable_prefix = "This clip cannot be shared: ";
// Has to follow max_share_ms: 180,000 ms is 3 minutes, and a clip of exactly that length still
// passes.
inline constexpr std::string_view share_too_long = "Clips can be at most 3 minutes long to share. Trim it shorter first.";
inline constexpr std::string_view share_cannot_read = "Could not read the clip";

}  // namespace korvi::clips::texts
