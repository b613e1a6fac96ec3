#pragma once
// Where the player is on the desktop: which program owns the active window, the executable name of a
// process, bringing the game's window to the front and bringing up the launcher's own main window.
// Without a display (or under Wayland) the answer is Other and no window is found.

#include <cstdint>
#include <optional>
#include <string>

namespace korvi::context {
class AppContext;
}

namespace korvi::notify {

enum class Foreground : std::uint8_t { game, launcher, other };

/// The lower-cased executable file name of a process, or none when it cannot be read.
std::optional<std::string> process_image_name(std::uint32_t pid);

/// Game when the active window belongs to a process whose name contains "fivem", Launcher when it is
/// one of this process's windows (whatever its name), Other otherwise. Runs on: the calling thread.
Foreground foreground_app();

/// Raises the game's largest visible titled window (restored first when minimised); true when it is
/// now the active window. Runs on: the calling thread.
bool bring_window_to_front();

/// Unminimises, shows and focuses the "main" window, in that order, each failure ignored; nothing
/// when there is no such window. Runs on: any thread (the work is posted to the ui thread).
void show_main_window(context::AppContext& app);

}  // namespace korvi::notify
