#pragma once

#include <nlohmann/json.hpp>

namespace korvi::context {
class AppContext;
}

namespace korvi::anticheat {

/// What "ac_status" answers: the watcher's counters, its pattern lists and the newest 20 log entries,
/// members in their fixed order.
nlohmann::ordered_json cheat_watch_status();

/// Registers "ac_status".
void register_anticheat_commands(context::AppContext& app);

}  // namespace korvi::anticheat
