#pragma once
// The commands "get_prefs" and "set_prefs".

namespace korvi::app {
class App;
}

namespace korvi::prefs {

/// Registers "get_prefs" and "set_prefs" with the application's dispatcher.
void register_prefs_commands(app::App& app);

}  // namespace korvi::prefs
