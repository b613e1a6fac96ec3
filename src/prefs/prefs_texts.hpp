/*
 * Holds the preference error sentences as compile-time constants, so that the code raising an
 * error and the check over the whole list share one wording. validate_prefs returns the first
 * eleven as errors of kind invalid; the last three cover failures outside validation. A new
 * sentence also has to go into the array at the end, with the array's size raised to match.
 */
#pragma once
// Player-facing sentences of the preferences. The interface translates them by these exact texts.

#include <array>
#include <string_view>

namespace korvi::prefs::texts {

inline constexpr std::string_view quiet_hours = "Quiet hours need a different start and end time";
inline constexpr std::string_view profile_too_large = "The Gravlox arcade profile is too large";
inline constexpr std::string_view profile_invalid = "The Gravlox arcade profile is not valid";
inline constexpr std::string_view clip_length = "Choose a clip length from the list";
inline constexpr std::string_view highlights_keep = "Choose how many highlights to keep from the list";
// Returned for whatever is_clip_key_allowed refuses, for example F12, or a letter held without
// Ctrl or Alt.
inline constexpr std::string_view clip_key =
    "That key cannot save clips. Use an F-key, or hold Ctrl or Alt with a letter or number.";
inline constexpr std::string_view clips_folder_network = "Choose a folder on this PC for clips, not a network share";
inline constexpr std::string_view clips_folder_path = "Choose a full folder path for clips";
inline constexpr std::string_view fivem_path_invalid = "That FiveM path is not valid";
inline constexpr std::string_view fivem_path_network = "Choose FiveM.exe on this PC, not on a network share";
inline constexpr std::string_view fivem_path_not_exe = "The path must point at FiveM.exe";

// The two sentences for write_prefs failing on the file itself, reported with kind local because
// the record broke no rule.
inline constexpr std::string_view settings_open = "Could not open the launcher's settings file";
inline constexpr std::string_view settings_save = "Could not save settings";
inline constexpr std::string_view autostart_refused = "Windows did not accept the start-up setting";

/// Every sentence above, for the translation table's check.
inline constexpr std::array<std::string_view, 14> all{
    quiet_hours,          profile_too_large,  profile_invalid,    clip_length,        highlights_keep,
    clip_key,             clips_folder_network, clips_folder_path, fivem_path_invalid, fivem_path_network,
    fivem_path_not_exe,   settings_open,      settings_save,      autostart_refused,
};

}  // namespace korvi::prefs::texts
