#pragma once
// Bringing the running game's window to the front.

#include <optional>
#include <vector>

#include "platform/window_finder.hpp"

namespace korvi::links {

/// The game's window among `windows`: visible, with a non-empty title, whose process name contains
/// "fivem" in any letter case; the largest by area, the first listed on a tie. None when there is none.
std::optional<platform::TopLevelWindow> pick_game_window(const std::vector<platform::TopLevelWindow>& windows);

/// Finds the game's window, restores it when minimised and makes it the active window, trying a second,
/// forceful way when the desktop refuses the first. False when there is no finder, no game window, or
/// the desktop refused both. Runs on: the calling thread.
bool bring_game_window_to_front(platform::WindowFinder* finder);

}  // namespace korvi::links
