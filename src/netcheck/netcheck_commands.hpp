#pragma once
// Registers "connection_check" with the dispatcher.

namespace korvi::context {
class AppContext;
}

namespace korvi::netcheck {

void register_netcheck_commands(context::AppContext& app);

}  // namespace korvi::netcheck
