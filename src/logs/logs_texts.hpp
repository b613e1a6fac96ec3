#pragma once
// Player-facing sentences of FiveM's log files and the log commands. The interface's translation table
// is keyed by these exact texts.

#include <string_view>

namespace korvi::logs::texts {

inline constexpr std::string_view not_a_log = "That is not a FiveM log file";            // invalid
inline constexpr std::string_view no_log_folder = "FiveM's log folder was not found";     // not_found
inline constexpr std::string_view log_gone = "That log file no longer exists";            // not_found
inline constexpr std::string_view log_unreadable = "Could not read that log file";        // local
inline constexpr std::string_view choose_one = "Choose at least one log file";            // invalid
inline constexpr std::string_view choose_at_most = "Choose at most 3 log files";          // invalid
inline constexpr std::string_view pick_ticket = "Pick a ticket";                          // invalid
inline constexpr std::string_view not_signed_in = "Not signed in";                        // session_expired
inline constexpr std::string_view prepare_failed = "Could not prepare the upload";        // local
inline constexpr std::string_view open_failed = "Could not open the folder";              // local
/// The message sent with attached logs when the player wrote none.
inline constexpr std::string_view default_message = "FiveM log files attached from the Korvi launcher";

}  // namespace korvi::logs::texts
