#pragma once
// One notification as it flows through the notification layer, its kinds and sources, its JSON form,
// the reading of a notification the backend's event stream sends, and the cleaning of backend JSON
// before it reaches the interface.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/region.hpp"

namespace korvi::notify {

using base::Region;

enum class NotifySource : std::uint8_t { game, ucp, phone, chat };
inline constexpr std::array<std::string_view, 4> notify_source_names{"game", "ucp", "phone", "chat"};
constexpr std::string_view source_name(NotifySource s) {
    return notify_source_names[static_cast<std::size_t>(s)];
}

/// The kind names that may come from outside, in table order. Chat notifications also make chat_dm,
/// chat_group, chat_friend and chat_call_missed, which are not here.
inline constexpr std::array<std::string_view, 17> notify_kind_names{
    "pm",           "admin_pm",      "sms",          "call",         "phone_group",
    "report_reply", "staff_mention", "other_dm",     "ucp_dm",       "ucp_ticket",
    "ucp_inbox",    "ucp_friend",    "ucp_security", "phone_missed", "phone_voicemail",
    "chat_mention", "chat_reply"};

struct NotifyEvent {
    std::uint64_t id = 0;  // the backend's id; 0 when it has none
    Region region = Region::en;
    std::string kind;  // a fixed kind name
    NotifySource source = NotifySource::game;
    std::optional<std::string> from;
    std::optional<std::string> ref;
    std::optional<std::string> preview;
    std::uint64_t at = 0;  // Unix milliseconds

    bool operator==(const NotifyEvent&) const = default;
};

/// {"id", "region", "kind", "source", "from", "ref", "preview", "at"} in this order; absent texts null.
nlohmann::ordered_json notify_event_json(const NotifyEvent& e);

/// A notification of the region's event stream, or none: the kind must be one of the 17 names and
/// neither a phone_ nor a chat_ kind; the other members are read leniently (see the .cpp).
std::optional<NotifyEvent> read_notify_event(const nlohmann::json& value, Region region);

/// The first `max_chars` characters of `text` with control characters (TAB and LF apart) and
/// invisible formatting marks replaced by spaces; nothing trimmed. Invalid UTF-8 becomes U+FFFD.
std::string sanitize_text(std::string_view text, std::size_t max_chars);

/// Backend JSON cleaned for the interface: texts through sanitize_text (600 characters), arrays and
/// objects at `depth` 4 or deeper become null, arrays keep their first 60 items, object members keep
/// only keys of 1 to 32 ASCII letters, digits and "_" starting with a letter.
nlohmann::json sanitize_json(const nlohmann::json& value, std::size_t depth);

}  // namespace korvi::notify
