#pragma once
// The frames the interface may send on the chat gateway: presence, typing, subscription and voice
// heartbeat. Every field is checked against fixed shapes and limits before anything is queued; what
// passes is sent within the send limits, and presence only updates the inputs the core sends from.

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/json_strict.hpp"
#include "chat/gateway_shared.hpp"

namespace korvi::chat {

namespace texts {
inline constexpr std::string_view op_not_sendable = "That message cannot be sent from the launcher window";
inline constexpr std::string_view message_not_object = "The message must be an object";
inline constexpr std::string_view unknown_status = "Unknown status";
inline constexpr std::string_view bad_channel = "Bad channel";
inline constexpr std::string_view channel_list_missing = "The channel list is missing";
inline constexpr std::string_view up_to_three_channels = "Up to three channels";
inline constexpr std::string_view member_list_not_object = "The member list request is not an object";
inline constexpr std::string_view bad_space = "Bad space";
inline constexpr std::string_view member_range_missing = "The member range is missing";
inline constexpr std::string_view member_range_two_numbers = "The member range is two numbers";
inline constexpr std::string_view member_range_too_wide = "The member range is too wide";
inline constexpr std::string_view bad_join = "Bad join";
inline constexpr std::string_view bad_quality_grade = "Bad quality grade";
inline constexpr std::string_view number_out_of_range = "A number is missing or out of range";
inline constexpr std::string_view byte_counts_missing = "The byte counts are missing";
inline constexpr std::string_view byte_count_out_of_range = "A byte count is missing or out of range";
inline constexpr std::string_view message_too_large = "That message is too large";
}  // namespace texts

/// Largest frame text the launcher writes for the interface.
inline constexpr std::size_t max_sent_frame_bytes = 16'384;
/// One TYPING per channel in this long.
inline constexpr std::chrono::seconds typing_spacing{8};

/// The first sentence a frame {op, d} from the interface fails, or none when it may be sent.
std::optional<std::string_view> check_gateway_send(std::uint8_t op, const base::Json& d);

/// "korvichat_send": checks the frame, then (with a gateway record) stores presence inputs, or queues
/// typing, subscription and voice heartbeat within their limits while connected. Throttled or
/// disconnected frames are dropped without an error; the answer is null unless a check failed.
std::optional<std::string_view> korvichat_send(GatewayShared* shared, std::uint8_t op, const base::Json& d,
                                               MonoTime now);

}  // namespace korvi::chat
