/*
 * Picks one window out of the platform's list by matching the process's image or command name,
 * then asks the window finder to activate it, at most twice.
 */
#include "links/game_window.hpp"

#include <algorithm>
#include <cctype>
#include <string>

namespace korvi::links {

namespace {

bool names_game(const std::string& name) {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower.find("fivem") != std::string::npos;
}

}  // namespace

std::optional<platform::TopLevelWindow> pick_game_window(const std::vector<platform::TopLevelWindow>& windows) {
    std::optional<platform::TopLevelWindow> best;
    for (const auto& w : windows) {
        if (!w.visible || w.title.empty()) continue;
        // Either name is enough, so a match in the command name alone still counts.
        if (!names_game(w.image_name) && !names_game(w.command_name)) continue;
        // The strict comparison keeps the earlier window on a tie: areas 300, 500, 500 yield the
        // second.
        if (!best || w.area > best->area) best = w;
    }
    return best;
}

bool bring_game_window_to_front(platform::WindowFinder* finder) {
    if (!finder) return false;
    auto game = pick_game_window(finder->list_windows());
    if (!game) return false;
    if (finder->activate(game->id, false)) return true;
    return finder->activate(game->id, true);
}

}  // namespace korvi::links
