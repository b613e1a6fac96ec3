#pragma once
// The backend gateway's command: "api_request".

namespace korvi::app {
class App;
}

namespace korvi::api {

/// Registers "api_request" with the application's dispatcher.
void register_api_commands(app::App& app);

}  // namespace korvi::api
