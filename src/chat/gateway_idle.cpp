/*
 * Samples the running game and the input idle time in an endless loop and passes both to the
 * shared gateway record, which the loop keeps alive through its shared pointer.
 */
#include "chat/gateway_idle.hpp"

#include "base/clock.hpp"
#include "base/clock_wait.hpp"
#include "base/game_running.hpp"
#include "base/last_launch.hpp"
#include "chat/gateway_presence.hpp"
#include "context/app_context.hpp"
#include "platform/idle_time.hpp"
#include "prefs/prefs_store.hpp"

namespace korvi::chat {

std::optional<std::string_view> running_game_word(base::Region preferred) {
    if (!base::game_running()) return std::nullopt;
    return game_word(base::last_launched_region(preferred));
}

// The limit is inclusive: 599,999 ms is not idle, 600,000 ms is.
bool is_idle(std::optional<std::chrono::milliseconds> idle_time) noexcept {
    return idle_time && *idle_time >= idle_after;
}

base::Task<void> idle_watcher(std::shared_ptr<GatewayShared> shared, IdleTimeSource idle_time, GameSource game) {
    for (;;) {
        // Sleeping first means the first reading comes one period after the start.
        co_await base::sleep_for(idle_check_period);
        // An empty source is allowed and reads as no game, or below as not idle.
        const auto word = game ? game() : std::nullopt;
        const bool idle = is_idle(idle_time ? idle_time() : std::nullopt);
        update_presence_inputs(*shared, word, idle, base::clock().monotonic_now());
    }
}

void spawn_idle_watcher(context::AppContext& app) {
    auto shared = gateway_record();
    if (!shared) return;
    // Captures app by reference, so app must outlive the watcher task; the preferred region is
    // read afresh on each call.
    GameSource game = [&app] { return running_game_word(prefs::prefs_snapshot(app).region); };
    app.runtime().spawn_stoppable("chat idle watcher", idle_watcher(std::move(shared), platform::time_since_last_input, game));
}

}  // namespace korvi::chat
