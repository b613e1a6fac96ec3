#pragma once
// The chat gateway's frames: one JSON object per websocket text frame, {"op", "d"} and for dispatches
// "t" and "s". `parse_frame` turns a received text into a typed message or one fixed refusal reason;
// `encode_frame` writes what the launcher sends. No state, no input or output.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>

#include "base/json_strict.hpp"

namespace korvi::chat {

enum class GatewayOp : std::uint8_t {
    dispatch = 0,
    heartbeat = 1,
    identify = 2,
    presence_update = 3,
    typing = 4,
    subscribe = 5,
    resume = 6,
    reconnect = 7,
    voice_heartbeat = 8,
    invalid_session = 9,
    hello = 10,
    heartbeat_ack = 11,
};

/// Largest received frame of any kind, and largest dispatch other than READY, in bytes of text.
inline constexpr std::size_t max_frame_bytes = 1'048'576;
inline constexpr std::size_t max_dispatch_bytes = 131'072;
/// HELLO's heartbeat interval is clamped into this range; these apply when HELLO leaves them out.
inline constexpr std::uint64_t min_heartbeat_ms = 5'000;
inline constexpr std::uint64_t max_heartbeat_ms = 60'000;
inline constexpr std::uint64_t default_heartbeat_ms = 20'000;
inline constexpr std::uint64_t max_resume_window_ms = 600'000;
inline constexpr std::uint64_t default_resume_window_ms = 120'000;

/// The dispatch names the launcher accepts (exact, case-sensitive).
std::span<const std::string_view> allowed_events() noexcept;

struct GatewayDispatch {
    std::optional<std::uint64_t> seq;
    std::string_view name;  // one of allowed_events(), never the received text
    base::Json data;        // always an object
};
struct GatewayHello {
    std::uint64_t heartbeat_interval_ms = default_heartbeat_ms;
    std::uint64_t resume_window_ms = default_resume_window_ms;
};
struct GatewayHeartbeatAck {};
struct GatewayReconnect {};
struct GatewayInvalidSession {};
/// A frame the launcher does not use; `reason` is one of the fixed texts below.
struct GatewayProtocolError {
    std::string_view reason;
};

namespace frame_reason {
inline constexpr std::string_view too_large = "too_large";
inline constexpr std::string_view not_an_object = "not_an_object";
inline constexpr std::string_view no_op = "no_op";
inline constexpr std::string_view no_name = "no_name";
inline constexpr std::string_view not_allowed = "not_allowed";
inline constexpr std::string_view bad_payload = "bad_payload";
inline constexpr std::string_view unexpected_op = "unexpected_op";
/// The connection's own reason for a frame whose text holds the session token (never parsed).
inline constexpr std::string_view carried_the_token = "carried_the_token";
}  // namespace frame_reason

using GatewayMessage = std::variant<GatewayDispatch, GatewayHello, GatewayHeartbeatAck, GatewayReconnect,
                                    GatewayInvalidSession, GatewayProtocolError>;

/// One received text frame as a message. The size is checked before any parsing and the name before
/// the dispatch size. A text nested deeper than the answer reader allows counts as not an object, so no
/// later walk over it can exhaust a thread's stack. Never fails otherwise.
GatewayMessage parse_frame(std::string_view text);

/// The "s" of a frame whose "op" is 0, with no other check: a refused dispatch still moves the
/// sequence kept for resume.
std::optional<std::uint64_t> dispatch_sequence(std::string_view text);

/// {"d":...,"op":N}, compact, keys ascending at every depth.
std::string encode_frame(std::uint8_t op, const base::Json& d);

/// The member `key` of `value` when `value` is an object and the member a non-negative integer.
std::optional<std::uint64_t> u64_field(const base::Json* value, std::string_view key);

}  // namespace korvi::chat
