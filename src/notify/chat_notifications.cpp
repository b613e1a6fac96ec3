/*
 * Turns incoming chat events into desktop toasts and sounds. handle_chat_notification routes each
 * event by name: READY records the user, rebuilds the staff space map and may show one unread
 * summary; NOTIFY passes a delivery decision and a throttle before its toast; call events raise or
 * remove the ringing toast. Space and channel events keep the staff space map current, and
 * on_notify consults it to hide message previews. Payload fields are read through small helpers
 * that treat a missing or mistyped value as absent. State shared between events is changed under
 * its own lock.
 */
#include "notify/chat_notifications.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <utility>

#include "base/clock.hpp"
#include "base/text_helpers.hpp"
#include "chat/chat_alert_context.hpp"
#include "chat/chat_call_actions.hpp"
#include "chat/chat_session.hpp"
#include "chat/friends_import.hpp"
#include "context/app_context.hpp"
#include "notify/desktop_toasts.hpp"
#include "notify/notify_activation.hpp"
#include "notify/notify_delivery.hpp"
#include "notify/notify_state.hpp"
#include "notify/toast_texts.hpp"
#include "prefs/prefs_store.hpp"
#include "session/session_secrets.hpp"

namespace korvi::notify {
namespace {

using nlohmann::json;

// Limits what a single channel can add to the unread total.
constexpr std::uint64_t unread_cap = 10'000;

// Returns a pointer into `object`, valid only while that object lives unchanged. Null for a
// non-object as well, so callers can look inside a nested value without checking its type first. A
// field that holds JSON null still gives a non-null pointer.
const json* member(const json& object, std::string_view name) {
    if (!object.is_object())
        return nullptr;
    auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

const std::string* string_member(const json& object, std::string_view name) {
    const json* v = member(object, name);
    return v && v->is_string() ? &v->get_ref<const std::string&>() : nullptr;
}

// Accepts only ids written as strings; a numeric id counts as absent.
std::optional<std::string> snowflake_member(const json& object, std::string_view name) {
    const std::string* s = string_member(object, name);
    if (!s || !base::parse_snowflake(*s))
        return std::nullopt;
    return *s;
}

/// A non-negative whole number, capped.
std::uint64_t count_member(const json& object, std::string_view name, std::uint64_t cap) {
    // Missing, negative, fractional and non-numeric values all count as 0. The signed branch is
    // needed because a JSON integer may be stored as signed even when it is not negative.
    const json* v = member(object, name);
    if (!v)
        return 0;
    if (v->is_number_unsigned())
        return std::min(v->get<std::uint64_t>(), cap);
    if (v->is_number_integer() && v->get<std::int64_t>() >= 0)
        return std::min<std::uint64_t>(v->get<std::int64_t>(), cap);
    return 0;
}

/// An unsigned 64-bit decimal with an optional leading "+"; 0 when it is none.
std::uint64_t decimal_id(const json* v) {
    if (!v || !v->is_string())
        return 0;
    std::string_view s = v->get_ref<const std::string&>();
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    // 20 digits is the length of the largest 64-bit value, so anything longer is refused, even if
    // it only has leading zeros.
    if (s.empty() || s.size() > 20)
        return 0;
    std::uint64_t n = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return 0;
        const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
        // Tests for overflow before multiplying. 18446744073709551615 passes, since its last digit
        // gives a limit of exactly 1844674407370955161; with a last digit of 6 the limit drops by
        // one and the result is 0.
        if (n > (UINT64_MAX - d) / 10)
            return 0;
        n = n * 10 + d;
    }
    return n;
}

// Stores who is signed in to chat, then starts a friends import for each linked region that has a
// session token and no import recorded yet. Without a valid user id nothing is changed.
void ready_identity(context::AppContext& app, const json& data) {
    const json* user = member(data, "user");
    if (!user)
        return;
    auto user_id = snowflake_member(*user, "id");
    if (!user_id)
        return;
    json links = chat::parse_chat_links(member(data, "links"));
    chat::with_chat_state([&](chat::ChatState& s) {
        s.user_id = *user_id;
        s.onboarding_required = false;
        // An empty result leaves the links already stored in place.
        if (!links.empty())
            s.links = links;
    });
    for (base::Region region : chat::linked_regions(links)) {
        if (!session::session_token(region))
            continue;  // the copy is wiped at once
        // The key combines user and region, so one user's import in one region does not hide
        // another that is still due.
        const std::string key = chat::import_key(*user_id, region);
        if (chat::friends_imported(app, key))
            continue;
        chat::spawn_friends_import(app, *user_id, region);
    }
}

void unread_summary(context::AppContext& app, const json& data) {
    const UnreadCounts counts = unread_counts(data);
    if (counts.calls == 0 && counts.messages == 0)
        return;
    const prefs::Prefs prefs = prefs::prefs_snapshot(app);
    const DeliveryContext ctx = delivery_context();
    const bool dnd = chat::chat_status_is_dnd();
    // One toast covers both counts, so a single kind has to stand for it: any missed call makes
    // the missed-call settings decide, even if there are unread messages too.
    const std::string_view kind = counts.calls != 0 ? "chat_call_missed" : "chat_dm";
    // The last argument says whether the chat in question is in focus; the summary belongs to no
    // single channel, so it is false.
    if (chat_delivery_decision(prefs, kind, ctx.minute_of_day, ctx.foreground, dnd, false) != Delivery::show)
        return;
    Toast toast{std::string(chat_summary_tag), "Korvi Chat", unread_summary_text(counts, prefs.language), "Korvi Chat"};
    context::AppContext* handle = &app;
    // The callback keeps a plain pointer, so the app context must outlive the toast.
    const bool shown = show_toast(toast, [handle] { open_chat_from_toast(*handle); });
    // The chime depends on the toast having been shown, on both sound settings, and on the user
    // not being busy.
    if (shown && prefs.notifySound && prefs.chatNotify.sound && !user_is_busy())
        play_alert_chime();
}

void on_ready(context::AppContext& app, const json& data) {
    if (data.is_object())
        ready_identity(app, data);
    bool was_shown = false;
    {
        // The new map is filled before the lock is taken and then moved in whole. If "spaces" is
        // missing or not an array, the map becomes empty and entries from an earlier READY do not
        // linger.
        chat::StaffSpaces spaces;
        if (const json* list = member(data, "spaces"); list && list->is_array())
            chat::collect_staff_spaces(*list, spaces);
        auto& ctx = chat::chat_alert_context();
        std::lock_guard<std::mutex> g(ctx.lock);
        ctx.staff_spaces = std::move(spaces);
        // Sets the flag and reads its old value in one step under the lock. The first READY uses
        // up the summary even if nothing was unread or the settings suppressed it, so a later
        // READY does not show one while the flag stays set.
        was_shown = std::exchange(ctx.summary_shown, true);
    }
    if (!was_shown && data.is_object())
        unread_summary(app, data);
}

// Builds a notification from one chat event. Unknown kinds are dropped first, then the settings,
// quiet time and focus decide, and only what passes reaches the throttle.
void on_notify(context::AppContext& app, const json& data) {
    const std::string* raw_kind = string_member(data, "kind");
    if (!raw_kind)
        return;
    auto kind = chat_notify_kind(*raw_kind);
    if (!kind)
        return;
    auto channel = snowflake_member(data, "channel_id");
    auto message = snowflake_member(data, "message_id");
    const json* from_object = member(data, "from");
    std::optional<std::string> from =
        from_object ? base::clean_text(member(*from_object, "display_name"), 48) : std::nullopt;
    std::optional<std::string> preview;
    // A mention in a staff space's channel is still announced, but without its text.
    if (!(*kind == "chat_mention" && channel && chat::channel_in_staff_space(*channel)))
        preview = base::clean_text(member(data, "preview"), 100);
    // Kept between 1 and 99: a missing, zero or negative count becomes 1, and 250 becomes 99.
    std::uint32_t count = 1;
    if (const json* c = member(data, "count"); c && c->is_number_integer()) {
        if (c->is_number_unsigned())
            count = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(c->get<std::uint64_t>(), 1, 99));
        else if (c->get<std::int64_t>() >= 1)
            count = static_cast<std::uint32_t>(std::min<std::int64_t>(c->get<std::int64_t>(), 99));
    }
    std::optional<std::string> ref;
    // Takes the form "channel:message", or the channel alone when there is no valid message id. A
    // message id without a channel gives no reference.
    if (channel)
        ref = message ? *channel + ":" + *message : *channel;

    const prefs::Prefs prefs = prefs::prefs_snapshot(app);
    const Region region = prefs.region;
    const auto at = base::now_unix_ms();
    // Focus is asked for this event's channel, so an open chat need not silence the others.
    auto [dnd, focused] = chat::chat_status_and_focus(channel);
    const DeliveryContext ctx = delivery_context();
    if (chat_delivery_decision(prefs, *kind, ctx.minute_of_day, ctx.foreground, dnd, focused) != Delivery::show)
        return;

    NotifyEvent event;
    event.id = 0;
    event.region = region;
    event.kind = std::string(*kind);
    event.source = NotifySource::chat;
    event.from = std::move(from);
    event.ref = std::move(ref);
    event.preview = std::move(preview);
    // A clock before 1970 gives a negative time, which would become a huge number when cast to
    // unsigned.
    event.at = at > 0 ? static_cast<std::uint64_t>(at) : 0;
    std::optional<PendingToast> pending;
    {
        // The lock covers only the throttle's bookkeeping and is released before the toast is
        // shown. The throttle gets monotonic time, so a change of the system clock does not
        // disturb its intervals.
        auto locked = notify_state();
        pending = throttle_notification(locked.state.chat_toasts, std::move(event), base::clock().monotonic_now());
    }
    if (!pending)
        return;  // parked: the toast pump offers it again
    // Takes the larger count instead of adding them: 2 gathered by the throttle and 5 in the event
    // show as 5.
    pending->count = std::max(pending->count, count);
    show_notification(app, prefs, std::move(*pending));
}

// Shows the incoming call toast with its answer and decline actions. It applies its own checks
// instead of chat_delivery_decision: notifications on, no do-not-disturb in chat or settings,
// outside quiet hours, and the launcher not in the foreground.
void on_call_ring(context::AppContext& app, const json& data) {
    const prefs::Prefs prefs = prefs::prefs_snapshot(app);
    const json* call = member(data, "call");
    if (!call || !call->is_object())
        return;
    auto call_id = snowflake_member(*call, "id");
    // The channel id is only checked here, not used later; an event without a valid one is
    // ignored.
    if (!call_id || !snowflake_member(*call, "channel_id"))
        return;
    const bool bs = prefs.language == prefs::Language::bs;
    const json* from_object = member(data, "from");
    std::string name = (from_object ? base::clean_text(member(*from_object, "display_name"), 48) : std::nullopt)
                           .value_or(bs ? "Neko" : "Someone");
    const json* video_v = member(data, "video");
    // Only a real JSON true counts; a string or a number is read as false.
    const bool video = video_v && video_v->is_boolean() && video_v->get<bool>();
    const json* waiting_v = member(data, "waiting");
    const bool waiting = waiting_v && waiting_v->is_boolean() && waiting_v->get<bool>();

    const DeliveryContext ctx = delivery_context();
    const bool dnd = chat::chat_status_is_dnd();
    if (!prefs.notifyEnabled || dnd || prefs.notifyDnd)
        return;
    if (in_quiet_hours(prefs, ctx.minute_of_day))
        return;
    if (ctx.foreground == Foreground::launcher)
        return;
    const bool sound = prefs.notifySound && !user_is_busy();

    CallToast toast;
    toast.tag = std::string(chat_ring_tag);
    toast.title =
        video ? (bs ? "Dolazni video poziv" : "Incoming video call") : (bs ? "Dolazni poziv" : "Incoming call");
    toast.body = std::move(name);
    toast.attribution = "Korvi Chat";
    toast.answer_label = bs ? "Javi se" : "Answer";
    toast.decline_label = bs ? "Odbij" : "Decline";
    // With `waiting` set the toast still appears, but it does not ring.
    toast.ring = sound && !waiting;
    {
        auto& slot = ringing_chat_call();
        std::lock_guard<std::mutex> g(slot.lock);
        // The id is recorded before the toast goes up, so it is already in place if the call ends
        // or the user reacts at once.
        slot.call_id = *call_id;
    }
    context::AppContext* handle = &app;
    // The id and the video flag are copied into the callback, because the event data may be gone
    // by the time the user presses a button.
    std::string id = *call_id;
    show_call_toast(toast, [handle, id, video](const std::string& argument) {
        chat::on_call_toast_action(*handle, id, video, argument);
    });
}

// Applies one space or channel event to the staff space map that on_ready filled. Payloads are
// parsed before the lock is taken, so a malformed one returns without touching the map.
void staff_upkeep(std::string_view name, const json& data) {
    auto& ctx = chat::chat_alert_context();
    if (name == "SPACE_JOIN") {
        auto space = chat::parse_staff_space(data);
        if (!space)
            return;
        std::lock_guard<std::mutex> g(ctx.lock);
        chat::insert_staff_space(ctx.staff_spaces, std::move(space->first), std::move(space->second));
    } else if (name == "SPACE_LEAVE") {
        const std::string* id = string_member(data, "space_id");
        if (!id)
            return;
        std::lock_guard<std::mutex> g(ctx.lock);
        chat::remove_staff_space(ctx.staff_spaces, *id);
    } else if (name == "CHANNEL_CREATE") {
        const std::string* space = string_member(data, "space_id");
        auto id = snowflake_member(data, "id");
        if (!space || !id)
            return;
        std::lock_guard<std::mutex> g(ctx.lock);
        auto it = ctx.staff_spaces.find(*space);
        // Only spaces already in the map get the new channel; a channel created in another space
        // is ignored.
        if (it != ctx.staff_spaces.end())
            it->second.insert(*id);
    } else if (name == "CHANNEL_DELETE") {
        const std::string* id = string_member(data, "id");
        if (!id)
            return;
        std::lock_guard<std::mutex> g(ctx.lock);
        // Only the channel id is read from this event, so it is erased from every space; erasing
        // an absent id does nothing.
        for (auto& [space, channels] : ctx.staff_spaces)
            channels.erase(*id);
    }
}

}  // namespace

// Translates the kind in a chat event to the kind name used by the notification settings. The
// match is exact and case-sensitive, and an unknown kind gives none, which makes on_notify drop
// the event.
std::optional<std::string_view> chat_notify_kind(std::string_view kind) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kinds{{
        {"dm", "chat_dm"},
        {"group", "chat_group"},
        {"reply", "chat_reply"},
        {"mention", "chat_mention"},
        {"call_missed", "chat_call_missed"},
        {"friend_request", "chat_friend"},
    }};
    for (const auto& [from, to] : kinds)
        if (from == kind)
            return to;
    return std::nullopt;
}

// Derives the summary's numbers from the READY payload. Read states are indexed by channel first,
// so each direct chat can be matched with its own. Direct chats then count all their unread
// messages, while other channels count only their mentions.
UnreadCounts unread_counts(const json& ready) {
    struct ReadState {
        std::uint64_t last_read = 0;
        std::uint64_t unread = 0;
        std::uint64_t mentions = 0;
    };
    std::map<std::string, ReadState> states;
    if (const json* list = member(ready, "read_states"); list && list->is_array()) {
        for (const auto& entry : *list) {
            const std::string* channel = string_member(entry, "channel_id");
            if (!channel)
                continue;
            // If a channel is listed twice, the later entry replaces the earlier one.
            states[*channel] =
                ReadState{decimal_id(member(entry, "last_read_id")), count_member(entry, "unread_count", unread_cap),
                          count_member(entry, "mention_count", unread_cap)};
        }
    }
    std::uint64_t total = 0;
    std::uint64_t missed = 0;
    std::set<std::string> dm_channels;
    if (const json* dms = member(ready, "dms"); dms && dms->is_array()) {
        for (const auto& dm : *dms) {
            const std::string* id = string_member(dm, "id");
            if (!id)
                continue;
            // Remembered even without a read state, so that the last loop can tell direct chats
            // from other channels.
            dm_channels.insert(*id);
            auto state = states.find(*id);
            if (state == states.end())
                continue;
            std::uint64_t u = state->second.unread;
            const json* last = member(dm, "last_message");
            if (last && last->is_object()) {
                const json* type = member(*last, "type");
                const bool call = type && type->is_number_integer() && type->get<std::int64_t>() == 4;
                // A call counts as missed only if it is newer than the last read message. With
                // last read 100, a last message 105 of the call type and 3 unread, this gives 1
                // missed call and 2 messages, so the call is not counted twice. An unreadable
                // message id becomes 0 and never passes the test.
                if (call && decimal_id(member(*last, "id")) > state->second.last_read) {
                    ++missed;
                    if (u > 0)
                        --u;
                }
            }
            total += u;
        }
    }
    // Direct chats are left out here because their unread count was already added above.
    for (const auto& [channel, state] : states)
        if (!dm_channels.contains(channel))
            total += state.mentions;
    // The caps also guarantee that both values fit in 32 bits.
    return UnreadCounts{static_cast<std::uint32_t>(std::min<std::uint64_t>(missed, 999)),
                        static_cast<std::uint32_t>(std::min<std::uint64_t>(total, 9999))};
}

// Joins the nonzero counts into one sentence: 1 call and 3 messages give "While you were away: 1
// missed call, 3 new messages". Bosnian needs three plural forms, so bosnian_count picks among
// them. Two zero counts give an empty text without the lead-in.
std::string unread_summary_text(const UnreadCounts& counts, prefs::Language language) {
    std::vector<std::string> parts;
    const bool bs = language == prefs::Language::bs;
    if (counts.calls != 0)
        parts.push_back(bs ? bosnian_count(counts.calls, "propušten poziv", "propuštena poziva", "propuštenih poziva")
                           : std::to_string(counts.calls) + " missed call" + (counts.calls == 1 ? "" : "s"));
    if (counts.messages != 0)
        parts.push_back(bs ? bosnian_count(counts.messages, "nova poruka", "nove poruke", "novih poruka")
                           : std::to_string(counts.messages) + " new message" + (counts.messages == 1 ? "" : "s"));
    if (parts.empty())
        return {};
    std::string text = bs ? "Dok te nije bilo: " : "While you were away: ";
    for (std::size_t i = 0; i < parts.size(); ++i)
        text += (i ? ", " : "") + parts[i];
    return text;
}

void handle_chat_notification(context::AppContext& app, std::string_view name, const json& data) {
    // Handled before the object check below, because on_ready also resets the staff spaces and the
    // summary flag when the payload is not an object.
    if (name == "READY") {
        on_ready(app, data);
        return;
    }
    if (!data.is_object())
        return;
    if (name == "NOTIFY") {
        on_notify(app, data);
    } else if (name == "CALL_RING") {
        on_call_ring(app, data);
    } else if (name == "CALL_UPDATE" || name == "CALL_DELETE") {
        const std::string* state = string_member(data, "state");
        // An update that still says "ringing" keeps the toast. Any other state, or none at all,
        // means the ringing is over and the toast goes.
        if (state && *state == "ringing")
            return;
        if (const std::string* id = string_member(data, "id"))
            remove_chat_ring_toast(*id);
    } else if (name == "CALL_RING_STOP") {
        // This event names the call in "call_id", whereas the call updates above carry it in "id".
        if (const std::string* id = string_member(data, "call_id"))
            remove_chat_ring_toast(*id);
    } else if (name == "SPACE_JOIN" || name == "SPACE_LEAVE" || name == "CHANNEL_CREATE" || name == "CHANNEL_DELETE") {
        staff_upkeep(name, data);
    }
}

}  // namespace korvi::notify
