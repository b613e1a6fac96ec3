#pragma once
// The tray menu: while in a chat call its call section (title, mute, deafen, leave), then open the
// launcher, the two Play entries and Quit, in the language of the preferences.

#include <optional>
#include <string_view>
#include <vector>

#include "platform/tray.hpp"
#include "tray/desktop_state.hpp"

namespace korvi::context {
class AppContext;
}

namespace korvi::tray {

namespace ids {
inline constexpr std::string_view call_title = "call_title";
inline constexpr std::string_view call_mute = "call_mute";
inline constexpr std::string_view call_deafen = "call_deafen";
inline constexpr std::string_view call_leave = "call_leave";
inline constexpr std::string_view open = "open";
inline constexpr std::string_view play_en = "play_en";
inline constexpr std::string_view play_vc = "play_vc";
inline constexpr std::string_view quit = "quit";
}  // namespace ids

/// Characters of the call name shown in the menu's title.
inline constexpr std::size_t call_title_chars = 60;

/// Whether the "language" preference asks for Bosnian. Any thread.
bool tray_in_bosnian(context::AppContext& app);

/// The menu. A separator is an item with an empty id and label. Only "call_title" is disabled.
std::vector<platform::TrayItem> build_tray_menu(bool bosnian, const std::optional<CallMenu>& call);

}  // namespace korvi::tray
