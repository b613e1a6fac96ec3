#pragma once
// The backend gateway's command: "api_request".

namespace korvi::context {
class AppContext;
}

namespace korvi::api {

/// Registers "api_request" with the application's dispatcher.
void register_api_commands(context::AppContext& app);

}  // namespace korvi::api
