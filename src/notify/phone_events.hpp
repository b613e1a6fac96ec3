#pragma once
// The in-game phone on the desktop: a phone event of a region's notification stream, its message to
// the interface, the name of the other party, the notification of message-like events, the incoming
// call toast and what its buttons do (answer or decline through the backend, reported to the interface).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/async.hpp"
#include "base/region.hpp"
#include "notify/notify_event.hpp"
#include "notify/toast_documents.hpp"
#include "prefs/prefs.hpp"

namespace korvi::context {
class AppContext;
}

namespace korvi::notify {

/// The phone event types, as the backend names them.
inline constexpr std::array<std::string_view, 14> phone_types{"state",     "sms",  "sms_read",  "group",   "missed",
                                                              "voicemail", "ring", "ring_end",  "out_end", "connected",
                                                              "ended",     "line", "emergency", "ads"};

/// The tag of the phone's incoming-call toast.
inline constexpr std::string_view phone_ring_tag = "dvnring";

/// Longest data of a phone event that is read, in bytes.
inline constexpr std::size_t phone_data_limit = 8192;

struct PhoneEvent {
    nlohmann::json data;  // the sanitised phone object without "t" and "c"
    std::string type;     // one of phone_types
    std::uint64_t id = 0;
    std::uint64_t at = 0;  // Unix milliseconds as sent; 0 when none
    std::uint32_t character_id = 0;
    Region region = Region::en;
    bool toast = false;
    bool previews = false;
};

/// The phone event of a stream event's JSON data: an object whose "phone" object has a "t" among the
/// 14 types and a "c" from 0 to 2147483647; none otherwise.
std::optional<PhoneEvent> read_phone_event(const nlohmann::json& data, Region region);

/// {"id", "region", "at", "type", "characterId", "data"} in this order.
nlohmann::ordered_json phone_event_json(const PhoneEvent& event);

/// Emits "phone:event" to every window.
void emit_phone_event(context::AppContext& app, const PhoneEvent& event);

/// The first `max_chars` characters of a string member, white space collapsed; none when absent, not
/// a string or blank.
std::optional<std::string> phone_text(const nlohmann::json& object, std::string_view member, std::size_t max_chars);

/// The first 48 characters of a number with its last two ASCII digits replaced by "x".
std::string mask_number(std::string_view number);

/// The other party's name: by type from the event's own name, else its masked number; none for the
/// types that carry neither.
std::optional<std::string> phone_caller_name(const PhoneEvent& event);

/// The notification of an "sms", "group", "missed" or "voicemail" event that asks for a toast and is
/// not silent; none for every other event.
std::optional<NotifyEvent> phone_event_notification(const PhoneEvent& event);

/// The incoming-call toast of a "ring" event, in the player's language, ringing when `ring`.
CallToast phone_ring_toast(const PhoneEvent& event, prefs::Language language, bool ring);

/// The click of the incoming-call toast: "dvn-decline" starts the decline and leaves the window alone;
/// "dvn-answer" shows the window, asks for the phone page and starts the answer; anything else shows
/// the window on the phone page. Runs on: the notifier's thread; never waits.
void on_phone_toast_activated(context::AppContext& app,
                              std::uint32_t character_id,
                              Region region,
                              std::string_view argument);

/// Posts the answer or decline of the character's ringing call and emits "phone:action"
/// {"action", "characterId", "ok", "region"}. Runs on: a runtime task.
base::Task<void> answer_phone_call(context::AppContext& app,
                                   std::string path,
                                   std::uint32_t character_id,
                                   bool answer,
                                   Region region);

}  // namespace korvi::notify
