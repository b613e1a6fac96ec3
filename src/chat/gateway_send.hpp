#pragma once
// The frames the interface may send on the chat gateway: presence, typing, subscription and voice
// heartbeat. Every field is checked against fixed shapes and limits before anything is queued; what
// passes is sent within the send limits, and presence only updates the inputs the core sends from.

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/json_strict.hpp"
#include "chat/gateway_shared.hpp"
#include "chat/gateway_texts.hpp"

namespace korvi::chat {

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
