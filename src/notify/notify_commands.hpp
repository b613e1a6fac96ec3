#pragma once
// The notification commands: "notify_status", "notify_local" and "notify_test".

namespace korvi::context {
class AppContext;
}

namespace korvi::notify {

void register_notify_commands(context::AppContext& app);

}  // namespace korvi::notify
