/*
 * Turns received gateway text into typed messages and builds outbound text. A text passes the size
 * limit, the depth check and the JSON parse before its op picks a branch, and a failing step
 * returns a fixed reason. dispatch_sequence parses the text again on its own, so it can still give
 * the number of a dispatch that parse_frame refused. The functions share only the constant name
 * table.
 */
#include "chat/gateway_frames.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "api/backend_request.hpp"

namespace korvi::chat {
namespace {

// Dispatches carry a view into this static table, so a name stays valid after the received text is
// gone. Keep the array size equal to the number of names: spare slots would be empty views and
// would match an empty "t".
constexpr std::array<std::string_view, 45> events_table = {
    "READY",           "RESUMED",          "MESSAGE_CREATE",    "MESSAGE_UPDATE",    "MESSAGE_DELETE",
    "MESSAGE_DELETE_BULK", "REACTION_ADD", "REACTION_REMOVE",   "TYPING_START",      "READ_STATE_UPDATE",
    "CHANNEL_CREATE",  "CHANNEL_UPDATE",   "CHANNEL_DELETE",    "DM_CREATE",         "SPACE_JOIN",
    "SPACE_UPDATE",    "SPACE_LEAVE",      "MEMBER_UPDATE",     "MEMBER_LIST",       "ROLE_CREATE",
    "ROLE_UPDATE",     "ROLE_DELETE",      "RELATIONSHIP_UPDATE", "RELATIONSHIP_REMOVE", "PRESENCE_UPDATE",
    "USER_UPDATE",     "SETTINGS_UPDATE",  "VOICE_STATE_UPDATE", "CALL_CREATE",      "CALL_UPDATE",
    "CALL_DELETE",     "CALL_RING",        "CALL_RING_STOP",    "RTC_TRACKS",        "RTC_CLOSED",
    "NOTIFY",          "SANCTION",         "CONFIG_UPDATE",     "REPORT_QUEUE",      "LIVE_STATE",
    "LIVE_CHAT",       "LIVE_CHAT_DELETE", "LIVE_INVITE",       "LIVE_HAND",         "LIVE_FRIEND",
};

// The unsigned test comes first because values above the int64 range fit only there. A negative
// number, a fraction such as 5.0 or a numeric string gives none.
std::optional<std::uint64_t> non_negative(const base::Json& v) {
    if (v.is_number_unsigned()) return v.get<std::uint64_t>();
    if (v.is_number_integer()) {
        const auto n = v.get<std::int64_t>();
        if (n >= 0) return static_cast<std::uint64_t>(n);
    }
    return std::nullopt;
}

// The object of `text`, or none when it is not one readable JSON object.
std::optional<base::Json> parse_object(std::string_view text) {
    // The depth is checked on the raw text, before a nested value is built.
    if (api::nests_deeper_than(text, api::max_answer_depth)) return std::nullopt;
    // The last argument turns exceptions off, so malformed text comes back as a discarded value,
    // caught below.
    base::Json value = base::Json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded() || !value.is_object()) return std::nullopt;
    return value;
}

std::optional<std::uint64_t> member_u64(const base::Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end()) return std::nullopt;
    return non_negative(*it);
}

}  // namespace

std::span<const std::string_view> allowed_events() noexcept { return events_table; }

std::optional<std::uint64_t> u64_field(const base::Json* value, std::string_view key) {
    if (value == nullptr || !value->is_object()) return std::nullopt;
    const auto it = value->find(key);
    if (it == value->end()) return std::nullopt;
    return non_negative(*it);
}

GatewayMessage parse_frame(std::string_view text) {
    if (text.size() > max_frame_bytes) return GatewayProtocolError{frame_reason::too_large};
    auto frame = parse_object(text);
    if (!frame) return GatewayProtocolError{frame_reason::not_an_object};
    const auto op = member_u64(*frame, "op");
    if (!op) return GatewayProtocolError{frame_reason::no_op};
    switch (*op) {
        case 0: {
            const auto t = frame->find("t");
            if (t == frame->end() || !t->is_string()) return GatewayProtocolError{frame_reason::no_name};
            const auto& received = t->get_ref<const std::string&>();
            const auto found = std::find(events_table.begin(), events_table.end(), received);
            if (found == events_table.end()) return GatewayProtocolError{frame_reason::not_allowed};
            // Only READY may exceed the dispatch limit: a 200,000-byte MESSAGE_CREATE is refused
            // here, while a READY of that size passes.
            if (*found != "READY" && text.size() > max_dispatch_bytes) {
                return GatewayProtocolError{frame_reason::too_large};
            }
            // A missing or unusable "s" does not refuse the dispatch; seq is then empty.
            const auto seq = member_u64(*frame, "s");
            const auto d = frame->find("d");
            if (d == frame->end() || !d->is_object()) return GatewayProtocolError{frame_reason::bad_payload};
            return GatewayDispatch{seq, *found, std::move(*d)};
        }
        case 7:
            return GatewayReconnect{};
        case 9:
            return GatewayInvalidSession{};
        case 10: {
            const auto d = frame->find("d");
            // A HELLO without "d" is accepted: u64_field answers none for null or a non-object, so
            // the defaults stay.
            const base::Json* payload = d == frame->end() ? nullptr : &*d;
            GatewayHello hello;
            if (const auto hb = u64_field(payload, "heartbeat_interval")) {
                // For example 1,000 becomes 5,000 and 90,000 becomes 60,000.
                hello.heartbeat_interval_ms = std::min(std::max(*hb, min_heartbeat_ms), max_heartbeat_ms);
            }
            if (const auto rw = u64_field(payload, "resume_window")) {
                // Only the upper end is limited, so a window of 0 stays 0.
                hello.resume_window_ms = std::min(*rw, max_resume_window_ms);
            }
            return hello;
        }
        case 11:
            return GatewayHeartbeatAck{};
        default:
            return GatewayProtocolError{frame_reason::unexpected_op};
    }
}

std::optional<std::uint64_t> dispatch_sequence(std::string_view text) {
    const auto frame = parse_object(text);
    // A missing op gives an empty optional, which differs from 0 and so ends here too.
    if (!frame || member_u64(*frame, "op") != std::optional<std::uint64_t>(0)) return std::nullopt;
    return member_u64(*frame, "s");
}

std::string encode_frame(std::uint8_t op, const base::Json& d) {
    base::Json frame = base::Json::object();
    frame["d"] = d;
    frame["op"] = op;
    // Invalid UTF-8 in a string is written as the replacement character; the default handler would
    // throw.
    return frame.dump(-1, ' ', false, base::Json::error_handler_t::replace);
}

}  // namespace korvi::chat
