#pragma once
// The player-facing sentences of Play and of the MTA:SA button. Sentences naming Windows are the
// launcher's own wording on every system.

#include <string_view>

namespace korvi::launch::texts {

inline constexpr std::string_view sign_in_to_play = "Sign in to the launcher with your Korvi ID to play.";
inline constexpr std::string_view update_ready = "A launcher update is ready. Restart the launcher to install it, then play.";
inline constexpr std::string_view fivem_handler_missing =
    "FiveM is not installed, or its fivem:// link handler is missing. Install FiveM from https://fivem.net, or "
    "switch the launch method in Settings.";
inline constexpr std::string_view fivem_exe_not_found = "FiveM.exe was not found. Set its location in Settings.";
inline constexpr std::string_view fivem_not_started = "Windows could not start FiveM. Is FiveM installed?";
inline constexpr std::string_view mta_handler_missing =
    "MTA:SA is not installed, or its mtasa:// link handler is missing. Install it from "
    "https://multitheftauto.com (you also need GTA San Andreas).";
inline constexpr std::string_view mta_not_started = "Windows could not start MTA:SA. Is MTA:SA installed?";

}  // namespace korvi::launch::texts
