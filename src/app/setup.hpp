#pragma once
// The start-up hook: puts the process-wide state in place and builds the main window, in a fixed
// order, before the window event loop runs. Only a main window that cannot be built makes the start
// fail; every other step that fails is skipped and start-up goes on.

#include <string_view>

#include "base/result.hpp"

namespace korvi::app {

class App;

inline constexpr std::string_view legacy_store_file = "store.json";
inline constexpr std::string_view main_window_label = "main";

/// Runs the start-up steps in order: preferences, the legacy store migration, the main window with its
/// close rule, shown unless started with "--autostart" while the preferences say to start minimised,
/// then the tray icon (skipped when it cannot be built), then the Discord presence thread (skipped when it
/// cannot be started). Fails only with the main window's build error.
/// Runs on: ui thread, once, before the loop.
base::Status setup(App& app);

/// Moves an old "auth.token" of "store.json" into region "en"'s session when it is a valid token and
/// "en" has none yet, then deletes "auth.token" and "prefs" from "store.json". Nothing is deleted when
/// "auth.token" is absent or not a string. Every failure is ignored.
void migrate_legacy_store(App& app);

/// The main window's close rule: with closeToTray the window is hidden and true (prevent the close) is
/// answered; otherwise the presence thread is stopped (at most 400 ms), the application is asked to
/// end (other windows included) and false is answered. Runs on: ui thread.
bool main_close_requested(App& app);

/// Whether the main window stays hidden at start: started with "--autostart" and startMinimised set.
bool start_hidden(App& app);

}  // namespace korvi::app
