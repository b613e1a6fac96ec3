/*
 * Decides whether a notification may become a toast and carries it there. A new event is stored
 * and announced to the interface whatever the rules say; then come the rules, and last the
 * limiter, which can hold a toast back in the shared state. The pump takes such toasts out later
 * and asks the rules again, since prefs or the program in front may have changed. Each access to
 * the state is a short locked block of its own, with prefs, rules and toasts handled outside it.
 */
#include "notify/notify_delivery.hpp"

#include <ctime>

#include "base/clock.hpp"
#include "base/clock_wait.hpp"
#include "base/game_running.hpp"
#include "base/json_strict.hpp"
#include "chat/chat_alert_context.hpp"
#include "context/app_context.hpp"
#include "notify/notify_activation.hpp"
#include "notify/notify_state.hpp"
#include "prefs/prefs_store.hpp"

namespace korvi::notify {

namespace {

constexpr std::chrono::seconds pump_interval{1};

// `known` tells an unlisted kind from a switched-off one, as both return false;
// chat_delivery_decision answers off for either.
bool chat_kind_enabled(const prefs::ChatNotify& c, std::string_view kind, bool& known) {
    known = true;
    if (kind == "chat_dm")
        return c.dm;
    if (kind == "chat_group")
        return c.group;
    if (kind == "chat_mention")
        return c.mention;
    if (kind == "chat_reply")
        return c.reply;
    if (kind == "chat_friend")
        return c.friend_;
    if (kind == "chat_call_missed")
        return c.callMissed;
    known = false;
    return false;
}

// Waits before the first tick, and a slow tick delays the next one instead of overlapping it. The
// loop has no end and its frame holds a reference, so the application must outlive it.
base::Task<void> toast_pump(context::AppContext& app) {
    for (;;) {
        co_await base::wait_on_clock(pump_interval);
        toast_pump_tick(app);
    }
}

}  // namespace

// 21:37 local time gives 21 * 60 + 37 = 1297. A time that cannot be converted counts as minute 0,
// midnight.
std::uint16_t local_minute_of_day(std::int64_t unix_ms) {
    std::time_t secs = static_cast<std::time_t>(unix_ms / 1000);
    std::tm local{};
    if (!localtime_r(&secs, &local))
        return 0;
    return static_cast<std::uint16_t>(local.tm_hour * 60 + local.tm_min);
}

DeliveryContext delivery_context() {
    DeliveryContext ctx;
    ctx.game_running = base::game_running();
    ctx.foreground = foreground_app();
    ctx.minute_of_day = local_minute_of_day(base::now_unix_ms());
    return ctx;
}

bool in_quiet_hours(const prefs::Prefs& prefs, std::uint16_t minute) {
    if (!prefs.notifyQuietFrom || !prefs.notifyQuietTo)
        return false;
    const auto from = *prefs.notifyQuietFrom, to = *prefs.notifyQuietTo;
    // The start belongs to the quiet hours, the end does not: 780 to 840 covers 13:00 to 13:59.
    if (from < to)
        return from <= minute && minute < to;
    // Across midnight either side is enough: with 1320 to 420, minute 1380 passes the first test
    // and 60 the second, while 720 passes neither.
    if (from > to)
        return minute >= from || minute < to;
    // Equal ends mean no quiet hours, not a whole day of them.
    return false;
}

Delivery delivery_decision(const prefs::Prefs& prefs, NotifySource source, const DeliveryContext& ctx) {
    if (!prefs.notifyEnabled)
        return Delivery::off;
    if (source == NotifySource::phone && !prefs.phoneToasts)
        return Delivery::off;
    if (prefs.notifyDnd)
        return Delivery::do_not_disturb;
    if (in_quiet_hours(prefs, ctx.minute_of_day))
        return Delivery::quiet_hours;
    // Stands above the phone and `always` exits, so a focused launcher holds back those toasts
    // too.
    if (ctx.foreground == Foreground::launcher)
        return Delivery::launcher_focused;
    // Phone toasts leave here, so they show even with the game in front, whatever notifyMode says.
    if (source == NotifySource::phone)
        return Delivery::show;
    if (prefs.notifyMode == prefs::NotifyMode::always)
        return Delivery::show;
    if (ctx.foreground == Foreground::game)
        return Delivery::in_game;
    // A ucp notification does not depend on the game running and goes on to show.
    if (source == NotifySource::game && !ctx.game_running)
        return Delivery::game_not_running;
    return Delivery::show;
}

// notifyMode and the game-running flag play no part for chat; whilePlaying takes the place of the
// former when the game is in front.
Delivery chat_delivery_decision(const prefs::Prefs& prefs,
                                std::string_view kind,
                                std::uint16_t minute_of_day,
                                Foreground foreground,
                                bool chat_dnd,
                                bool conversation_open) {
    if (!prefs.notifyEnabled)
        return Delivery::off;
    bool known = false;
    const bool enabled = chat_kind_enabled(prefs.chatNotify, kind, known);
    if (!known || !enabled)
        return Delivery::off;
    if (prefs.notifyDnd)
        return Delivery::do_not_disturb;
    if (chat_dnd)
        return Delivery::chat_do_not_disturb;
    if (in_quiet_hours(prefs, minute_of_day))
        return Delivery::quiet_hours;
    if (foreground == Foreground::game)
        return prefs.chatNotify.whilePlaying ? Delivery::show : Delivery::in_game;
    // Neither answer shows a toast; an open conversation only changes the reason given.
    if (foreground == Foreground::launcher)
        return conversation_open ? Delivery::conversation_open : Delivery::launcher_focused;
    return Delivery::show;
}

void deliver_notification(context::AppContext& app, NotifyEvent event) {
    {
        auto s = notify_state();
        // Stores a copy, because the event is still needed for the emit, the rules and the limiter
        // below.
        remember_recent(s.state, event);
    }
    app.platform().web.emit("", "notify:event", base::json_dump(notify_event_json(event)));
    const prefs::Prefs prefs = prefs::prefs_snapshot(app);
    const DeliveryContext ctx = delivery_context();
    // Returning before the limiter means a suppressed notification uses up none of its allowance.
    if (delivery_decision(prefs, event.source, ctx) != Delivery::show)
        return;
    std::optional<PendingToast> toast;
    {
        auto s = notify_state();
        toast = throttle_notification(s.state.toasts, std::move(event), base::clock().monotonic_now());
    }
    if (toast)
        show_notification(app, prefs, std::move(*toast));
}

void toast_pump_tick(context::AppContext& app) {
    std::optional<PendingToast> general;
    {
        auto s = notify_state();
        general = take_ready_parked(s.state.toasts, base::clock().monotonic_now());
    }
    if (general) {
        const prefs::Prefs prefs = prefs::prefs_snapshot(app);
        const DeliveryContext ctx = delivery_context();
        // Nothing puts the toast back, so one refused here is dropped, not parked again.
        if (delivery_decision(prefs, general->event.source, ctx) == Delivery::show)
            show_notification(app, prefs, std::move(*general));
    }

    std::optional<PendingToast> chat;
    {
        auto s = notify_state();
        chat = take_ready_parked(s.state.chat_toasts, base::clock().monotonic_now());
    }
    if (chat) {
        const prefs::Prefs prefs = prefs::prefs_snapshot(app);
        const DeliveryContext ctx = delivery_context();
        std::optional<std::string> conversation;
        // The channel part of the ref: "123:456" gives "123", and a ref without a colon is taken
        // whole.
        if (chat->event.ref)
            conversation = chat->event.ref->substr(0, chat->event.ref->find(':'));
        const auto [chat_dnd, open] = chat::chat_status_and_focus(conversation);
        if (chat_delivery_decision(prefs, chat->event.kind, ctx.minute_of_day, ctx.foreground, chat_dnd, open) ==
            Delivery::show)
            show_notification(app, prefs, std::move(*chat));
    }
}

// Each call starts another endless loop, so a second call would double the ticks.
void spawn_toast_pump(context::AppContext& app) {
    app.runtime().spawn("toast pump", toast_pump(app));
}

}  // namespace korvi::notify
