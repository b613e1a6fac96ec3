#pragma once
// The arcade's own window: "gravlox_window" brings an existing arcade window to the front or builds a
// new one that starts in the chosen mode; destroying the window ends the arcade's co-op connection and
// hands the presence back to the launcher window's screen.

#include <optional>
#include <string>
#include <string_view>

#include "base/async.hpp"
#include "base/result.hpp"
#include "bridge/vocabularies.hpp"
#include "platform/web_host.hpp"

namespace korvi::context {
class AppContext;
}

namespace korvi::gravlox {

inline constexpr std::string_view gravlox_window_label = "gravlox";

/// A mode the window passes on: 1 to 16 lower-case ASCII letters.
bool is_valid_mode(std::string_view mode) noexcept;

/// `window.__GRAVLOX_MODE__ = "<mode>";` for a valid mode; empty otherwise (no global is set).
std::string mode_script(const std::optional<std::string>& mode);

/// The arcade window as the command builds it: label "gravlox", the interface's index page, title
/// "Gravlox", 1600 x 900 with a minimum of 1024 x 600, the system's own frame, shown and focused, the
/// mode script as its one initialization script.
platform::WindowSpec gravlox_window_spec(const std::optional<std::string>& mode);

/// The command's body, run on the shell's ui thread: an existing arcade window is unminimised, shown
/// and focused (each failure ignored; the mode is dropped); otherwise a new one is built with the mode
/// and a listener that closes the co-op connection when the window is destroyed. A build failure is
/// kind local "Could not open the Gravlox window: " with the shell's reason.
base::Status open_gravlox_window(context::AppContext& app, const std::optional<std::string>& mode);

/// Notes a screen the interface reported to the presence: one from any window but the arcade window is
/// what the launcher window shows, and the presence returns to it when the arcade window goes away.
/// Any thread.
void note_presence_screen(std::string_view caller_label, const bridge::PresenceScreen& screen);

/// The screen the launcher window reported last ("home" before its first report). Any thread.
bridge::PresenceScreen launcher_screen();

/// What the arcade window leaves behind when it is destroyed: its co-op connection is closed without an
/// event, and the presence goes back to the launcher window's screen.
void on_gravlox_window_destroyed();

/// Registers "gravlox_window".
void register_gravlox_window_command(context::AppContext& app);

}  // namespace korvi::gravlox
