/*
 * Combines the chosen status, the activity, the running game and idleness into one presence value
 * and queues it when it differs from the last one recorded. Functions that change an input do so
 * under the shared lock, release it, and then call refresh_presence, which takes the lock itself.
 * The IDENTIFY path records its presence in the same last_presence field, so the refresh after
 * READY stays silent unless an input changed.
 */
#include "chat/gateway_presence.hpp"

namespace korvi::chat {

std::string_view game_word(base::Region region) noexcept {
    switch (region) {
        case base::Region::bs:
            return "vardel";
        case base::Region::vc:
            return "voice";
        default:
            return "korvirp";
    }
}

// Idleness only replaces "online": a player who chose "dnd" still shows "dnd" while idle. An
// activity set by the interface wins over the detected game, which appears only while
// show_activity is on.
base::Json presence_value(const GatewayShared& shared) {
    std::string status = shared.status.value_or("online");
    if (status == "online" && shared.idle) status = "idle";
    base::Json presence = {{"status", status}};
    if (shared.activity) {
        presence["activity"] = *shared.activity;
    } else if (shared.show_activity && shared.game) {
        presence["activity"] = {{"game", std::string(*shared.game)}, {"kind", "playing"}};
    }
    return presence;
}

void refresh_presence(GatewayShared& shared, MonoTime now) {
    base::Json presence;
    {
        std::lock_guard guard(shared.lock);
        presence = presence_value(shared);
        if (!shared.connected) return;
        // Comparing before asking the limiters means a pass without a change uses up no send
        // allowance.
        if (shared.last_presence && *shared.last_presence == presence) return;
        if (!shared.limit_presence.try_acquire(now)) return;
        if (!shared.limit_all.try_acquire(now)) return;
        // Recorded only once both limiters agree. A throttled change therefore still differs from
        // last_presence and is tried again on the next refresh.
        shared.last_presence = presence;
    }
    shared.outbound->try_send(OutboundCommand::frame(static_cast<std::uint8_t>(GatewayOp::presence_update), std::move(presence)));
}

base::Json presence_for_identify(GatewayShared& shared) {
    std::lock_guard guard(shared.lock);
    auto presence = presence_value(shared);
    shared.last_presence = presence;
    return presence;
}

void apply_ready_settings(GatewayShared& shared, const base::Json& d, MonoTime now) {
    {
        std::lock_guard guard(shared.lock);
        if (d.is_object()) {
            const auto user = d.find("user");
            if (user != d.end() && user->is_object()) {
                const auto pref = user->find("status_pref");
                if (pref != user->end() && pref->is_string() && is_presence_status(pref->get_ref<const std::string&>())) {
                    const auto& value = pref->get_ref<const std::string&>();
                    // A status sent through korvichat_send during this run outranks the one the
                    // service remembers.
                    if (!shared.status_chosen) shared.status = value;
                    if (shared.host) shared.host->save_chat_status(value);
                }
            }
            const auto settings = d.find("settings");
            if (settings != d.end() && settings->is_object()) {
                const auto show = settings->find("show_activity");
                if (show != settings->end() && show->is_boolean()) shared.show_activity = show->get<bool>();
            }
        }
    }
    refresh_presence(shared, now);
}

void apply_settings_update(GatewayShared& shared, const base::Json& d, MonoTime now) {
    if (!d.is_object()) return;
    const auto show = d.find("show_activity");
    // A missing or non-boolean value leaves the current setting alone and causes no refresh.
    if (show == d.end() || !show->is_boolean()) return;
    {
        std::lock_guard guard(shared.lock);
        shared.show_activity = show->get<bool>();
    }
    refresh_presence(shared, now);
}

std::optional<base::Json> saved_subscription(GatewayShared& shared) {
    std::lock_guard guard(shared.lock);
    return shared.subscription;
}

// Member counts catch extra fields: {"kind":"in_call"} must have one member and
// {"kind":"playing","game":"vardel"} two. A playing activity with an unlisted game falls through
// to the unknown activity answer.
std::optional<std::string_view> check_activity(const base::Json* activity) {
    if (activity == nullptr || activity->is_null()) return std::nullopt;
    if (!activity->is_object()) return texts::activity_not_object;
    const auto kind = activity->find("kind");
    const bool kind_text = kind != activity->end() && kind->is_string();
    if (kind_text && *kind == "in_call") {
        if (activity->size() != 1) return texts::unknown_message_field;
        return std::nullopt;
    }
    if (kind_text && *kind == "playing") {
        const auto game = activity->find("game");
        if (game != activity->end() && game->is_string() &&
            (*game == "korvirp" || *game == "vardel" || *game == "voice" || *game == "gravlox")) {
            if (activity->size() != 2) return texts::unknown_message_field;
            return std::nullopt;
        }
    }
    return texts::unknown_activity;
}

// Refreshes even when neither input changed, which gives a presence held back by a limiter another
// chance on a later pass.
void update_presence_inputs(GatewayShared& shared, std::optional<std::string_view> game, bool idle,
                            MonoTime now) {
    {
        std::lock_guard guard(shared.lock);
        shared.game = game;
        shared.idle = idle;
    }
    refresh_presence(shared, now);
}

}  // namespace korvi::chat
