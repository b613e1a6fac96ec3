#pragma once
// The commands "get_prefs" and "set_prefs".

namespace korvi::context {
class AppContext;
}

namespace korvi::prefs {

/// Registers "get_prefs" and "set_prefs" with the application's dispatcher.
void register_prefs_commands(context::AppContext& app);

}  // namespace korvi::prefs
