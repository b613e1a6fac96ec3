/*
 * Answers three commands of the interface. notify_local puts a notification reported by the caller
 * through the same rules and limiter as a streamed one, but neither adds it to the recent list nor
 * emits "notify:event". notify_test goes around both rules and limiter. The shared state is locked
 * only for the limiter step, after the prefs are read and before the toast is shown.
 */
#include "notify/notify_commands.hpp"

#include <algorithm>
#include <array>

#include "base/clock.hpp"
#include "context/app_context.hpp"
#include "notify/desktop_toasts.hpp"
#include "notify/desktop_windows.hpp"
#include "notify/notify_activation.hpp"
#include "notify/notify_delivery.hpp"
#include "notify/notify_state.hpp"
#include "notify/notify_texts.hpp"
#include "notify/toast_texts.hpp"
#include "prefs/prefs_store.hpp"

namespace korvi::notify {

namespace {

using bridge::Args;
using bridge::Outcome;

// Each of these is a ucp kind, so notify_local can set the source to ucp without looking at the
// kind.
constexpr std::array<std::string_view, 5> local_kinds{"ucp_dm", "ucp_ticket", "ucp_inbox", "ucp_friend",
                                                      "ucp_security"};
constexpr std::uint32_t max_local_count = 99;

// A clock set before 1970 gives 0 here; cast directly, a negative time would wrap to a huge
// unsigned one.
std::uint64_t now_ms() {
    return static_cast<std::uint64_t>(std::max<std::int64_t>(0, base::now_unix_ms()));
}

Outcome notify_status(context::AppContext&, Args&) {
    nlohmann::ordered_json answer = nlohmann::ordered_json::object();
    answer["supported"] = true;
    for (Region r : base::all_regions)
        answer[std::string(base::region_code(r))] = std::string(stream_state_name(stream_state(r)));
    answer["quiet"] = user_is_busy();
    nlohmann::ordered_json recent = nlohmann::ordered_json::array();
    for (const auto& e : recent_newest_first())
        recent.push_back(notify_event_json(e));
    answer["recent"] = std::move(recent);
    return Outcome::success(std::move(answer));
}

Outcome notify_local(context::AppContext& app, Args& args) {
    Region region{};
    std::string kind;
    std::uint32_t count = 0;
    if (!args.region("region", region) || !args.text("kind", kind) || !args.u32("count", count))
        return args.failure();
    if (std::find(local_kinds.begin(), local_kinds.end(), kind) == local_kinds.end())
        return Outcome::error(base::Error::invalid(texts::unknown_kind));
    // Counts from 1 to 99 pass; 0 and 100 are errors.
    if (count < 1 || count > max_local_count)
        return Outcome::error(base::Error::invalid(texts::bad_count));
    // A live stream delivers these notifications itself.
    if (stream_state(region) == StreamState::live)
        return Outcome::success();

    const std::uint64_t at = now_ms();
    const prefs::Prefs prefs = prefs::prefs_snapshot(app);
    const DeliveryContext ctx = delivery_context();
    // A toast held back by the rules or the limiter answers success just like a shown one, so the
    // caller cannot tell them apart.
    if (delivery_decision(prefs, NotifySource::ucp, ctx) != Delivery::show)
        return Outcome::success();

    NotifyEvent event;
    event.region = region;
    event.kind = kind;
    event.source = NotifySource::ucp;
    event.at = at;
    // The inner block releases the lock before show_notification runs. The event is moved into the
    // limiter and must not be read afterwards.
    std::optional<PendingToast> toast;
    {
        auto s = notify_state();
        toast = throttle_notification(s.state.toasts, std::move(event), base::clock().monotonic_now());
    }
    if (toast) {
        // The caller's number replaces the count the limiter returned.
        toast->count = count;
        show_notification(app, prefs, std::move(*toast));
    }
    return Outcome::success();
}

// Asks neither delivery_decision nor the limiter, so the test toast is attempted even under
// do-not-disturb or in quiet hours. Only notifySound governs the chime; user_is_busy is not
// consulted.
Outcome notify_test(context::AppContext& app, Args&) {
    const prefs::Prefs prefs = prefs::prefs_snapshot(app);
    PendingToast pending;
    pending.group_key = "test";
    pending.count = 1;
    pending.sound = true;
    pending.event.kind = "pm";
    pending.event.source = NotifySource::game;
    pending.event.at = now_ms();
    pending.event.region = prefs.region;
    pending.event.from = "Korvi";
    pending.event.preview =
        std::string(prefs.language == prefs::Language::en ? texts::test_preview_en : texts::test_preview_bs);
    Toast toast = notification_texts(pending, prefs.language);
    // The click just shows the main window, although the source is game, because
    // run_notification_activation is not used. The captured reference needs the application to
    // outlive the toast.
    const bool shown = show_toast(toast, [&app] { show_main_window(app); });
    if (shown && prefs.notifySound)
        play_alert_chime();
    nlohmann::ordered_json answer = nlohmann::ordered_json::object();
    answer["shown"] = shown;
    return Outcome::success(std::move(answer));
}

}  // namespace

void register_notify_commands(context::AppContext& app) {
    auto& d = app.dispatcher();
    d.add_sync("notify_status", notify_status);
    d.add_sync("notify_local", notify_local);
    d.add_sync("notify_test", notify_test);
}

}  // namespace korvi::notify
