#pragma once
// Texts of the tray icon and menu, in English and Bosnian, and the sentences of the chat desktop
// command.

#include <string_view>

namespace korvi::tray::texts {

struct MenuLabels {
    std::string_view in_call;  // followed by the call's name
    std::string_view mute;
    std::string_view unmute;
    std::string_view deafen;
    std::string_view undeafen;
    std::string_view leave_call;
    std::string_view open;
    std::string_view play_en;
    std::string_view play_vc;
    std::string_view quit;
    std::string_view unread;  // "Korvi: {n} <unread>"
};

inline constexpr MenuLabels english{
    "In call: ", "Mute", "Unmute", "Deafen", "Undeafen", "Leave call",
    "Open the launcher", "Play KorviRP", "Play Vardel Voice", "Quit", "unread",
};

inline constexpr MenuLabels bosnian{
    "U pozivu: ", "Isključi mikrofon", "Uključi mikrofon", "Isključi zvuk", "Uključi zvuk", "Napusti poziv",
    "Otvori launcher", "Igraj KorviRP", "Igraj Vardel Voice", "Izlaz", "nepročitano",
};

inline constexpr std::string_view tooltip = "Korvi";
inline constexpr std::string_view bad_call_name = "Bad call name";

/// What the launch from the tray answers while no region has a session.
inline constexpr std::string_view sign_in_to_play = "Sign in to the launcher with your Korvi ID to play.";

}  // namespace korvi::tray::texts
