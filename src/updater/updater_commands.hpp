#pragma once
// The commands of the launcher's self-update: "update_state", "check_for_update", "apply_update".

namespace korvi::context {
class AppContext;
}

namespace korvi::updater {

void register_updater_commands(context::AppContext& app);

}  // namespace korvi::updater
