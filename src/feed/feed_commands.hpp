#pragma once
// Registers "public_feed" and "server_status_all" with the dispatcher.

namespace korvi::context {
class AppContext;
}

namespace korvi::feed {

void register_feed_commands(context::AppContext& app);

}  // namespace korvi::feed
