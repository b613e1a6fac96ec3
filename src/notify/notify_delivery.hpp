#pragma once
// Whether a notification becomes a toast now: the player's rules (switches, do-not-disturb, quiet
// hours, what is in front, whether the game runs) for the general channel (game, ucp, phone) and for
// chat, the toast limiters, delivery of a notification from the event stream, and the toast pump that
// re-offers parked toasts once a second.

#include <cstdint>
#include <optional>
#include <string_view>

#include "notify/desktop_windows.hpp"
#include "notify/notify_event.hpp"
#include "prefs/prefs.hpp"

namespace korvi::context {
class AppContext;
}

namespace korvi::notify {

struct DeliveryContext {
    std::uint16_t minute_of_day = 0;  // local wall-clock time, hour * 60 + minute
    Foreground foreground = Foreground::other;
    bool game_running = false;
};

enum class Delivery : std::uint8_t {
    off,
    do_not_disturb,
    quiet_hours,
    launcher_focused,
    in_game,
    game_not_running,
    chat_do_not_disturb,
    conversation_open,
    show,
};

/// The local minute of day of a Unix time in milliseconds.
std::uint16_t local_minute_of_day(std::int64_t unix_ms);

/// The game-running flag, then the program in front, then the local time.
DeliveryContext delivery_context();

/// Whether `minute` lies in the quiet hours of `prefs` (both ends set; may cross midnight).
bool in_quiet_hours(const prefs::Prefs& prefs, std::uint16_t minute);

/// The rules of the general channel, first match wins.
Delivery delivery_decision(const prefs::Prefs& prefs, NotifySource source, const DeliveryContext& ctx);

/// The rules of chat notifications, first match wins.
Delivery chat_delivery_decision(const prefs::Prefs& prefs,
                                std::string_view kind,
                                std::uint16_t minute_of_day,
                                Foreground foreground,
                                bool chat_dnd,
                                bool conversation_open);

/// A notification of the event stream or of the phone: kept in the recent list, announced as
/// "notify:event", and shown when the rules and the limiter let it through. Runs on: any thread.
void deliver_notification(context::AppContext& app, NotifyEvent event);

/// One tick of the toast pump: at most one parked toast of each limiter, decided again under the
/// rules of this moment and shown or dropped.
void toast_pump_tick(context::AppContext& app);

/// Starts the toast pump (a tick every second on the core's clock), detached. Called once at setup.
void spawn_toast_pump(context::AppContext& app);

}  // namespace korvi::notify
