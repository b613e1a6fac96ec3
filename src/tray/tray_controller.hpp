#pragma once
// The tray icon "main" of the application: its menu actions, its left click, and the chat desktop
// command "korvichat_desktop" that mirrors the chat's unread counts and current call on the taskbar
// badge, the tray tooltip and the call section of the menu.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/region.hpp"
#include "base/result.hpp"
#include "platform/tray.hpp"
#include "tray/desktop_state.hpp"

namespace korvi::context {
class AppContext;
}

namespace korvi::tray {

inline constexpr std::string_view call_control_event = "korvichat:call_control";
inline constexpr std::string_view launch_error_event = "launch:error";

/// Starts a game from the tray's Play entries: the launch routine of "launch_game".
using LaunchRoutine = std::function<base::Status(context::AppContext&, base::Region)>;

/// Installs the launch routine the Play entries run. Until one is installed they run only the routine's
/// first check, that some region has a session. Any thread.
void set_launch_routine(LaunchRoutine routine);

/// Resets the tray's process-wide state, attaches the tray's item and click handlers and registers
/// "korvichat_desktop".
void register_tray(context::AppContext& app);

/// Start-up: shows the tray icon with the tooltip "Korvi" and the menu without a call. On failure the
/// launcher runs without a tray. Runs on: ui thread.
base::Status start_tray(context::AppContext& app);

/// Replaces the menu of the tray icon; nothing happens when there is no tray icon.
void set_tray_menu(context::AppContext& app, std::vector<platform::TrayItem> menu);
/// Rebuilds the menu in the current language with the kept call (after the language changed).
void refresh_tray_menu(context::AppContext& app);

/// A chosen menu item. Runs on: ui thread.
void on_tray_item(context::AppContext& app, std::string_view id);
/// A left click on the icon: shows the main window. Runs on: ui thread.
void on_tray_activate(context::AppContext& app);

/// Runs the launch routine; on failure shows the main window and emits "launch:error" {"message"}.
/// Runs on: ui thread.
void launch_from_tray(context::AppContext& app, base::Region region);

/// A tray launch that failed after the routine handed it on: shows the main window and emits
/// "launch:error" {"message"}. Runs on: ui thread.
void show_launch_failure(context::AppContext& app, const base::Error& error);

/// The body of "korvichat_desktop". Fails with kind invalid "Bad call name", applying nothing. Runs on:
/// ui thread.
base::Status apply_desktop_state(context::AppContext& app, const DesktopState& state);

/// What the taskbar and tray show, as last applied (the taskbar overlay has no platform layer of its
/// own here, so the core keeps it as recorded state).
struct DesktopRecord {
    bool tray_shown = false;
    bool badge = false;       // the mention badge over the main window's taskbar button
    std::string tooltip;      // the tray tooltip
    std::optional<CallMenu> call;  // the call the tray menu shows
    std::uint32_t mentions = 0;    // the counts behind the tooltip, kept so a language change can rewrite it
    std::uint32_t unread = 0;
};
DesktopRecord desktop_record();

}  // namespace korvi::tray
