#pragma once

namespace korvi::context {
class AppContext;
}

namespace korvi::app {
/// Registers the application's own commands: app_info, quit_app.
void register_app_commands(context::AppContext& app);
}  // namespace korvi::app
