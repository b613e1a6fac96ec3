#pragma once

namespace korvi::app {
class App;
/// Registers the application's own commands: app_info, quit_app.
void register_app_commands(App& app);
}  // namespace korvi::app
