#pragma once
// What one gateway connection does with the frames it receives once it has identified or resumed,
// and the frames it writes for itself (IDENTIFY, RESUME, HEARTBEAT), apart from the socket: the
// websocket loop feeds every received text to `handle_received_text` and acts on the answer.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json_strict.hpp"
#include "chat/gateway_outcomes.hpp"
#include "chat/gateway_shared.hpp"

namespace korvi::chat {

/// State of one connection.
struct ConnectionProgress {
    bool ready = false;                   // READY or RESUMED arrived on this connection
    std::uint32_t missed_heartbeats = 0;  // sent and not yet acknowledged
};

/// What the loop does after a received text.
struct ReceivedAction {
    enum class Kind : std::uint8_t {
        go_on,
        server_reconnect,  // close with 4900 and end with ServerReconnect
        invalid_session,   // close with 1000 and end with InvalidSession (resume data already forgotten)
    };
    Kind kind = Kind::go_on;
    /// After READY: the kept subscription, to be sent as SUBSCRIBE.
    std::optional<base::Json> subscribe;
};

/// Handles one received text: a text holding the session token is never parsed; refused frames only
/// keep a dispatch's sequence; dispatches lose their sensitive members, then update the resume data,
/// readiness and presence inputs, reach the host and the event store.
ReceivedAction handle_received_text(GatewayShared& shared, ResumeState& resume, ConnectionProgress& progress,
                                    std::string_view token, std::string_view text, MonoTime now);

/// IDENTIFY's payload: capabilities, client, presence, token (keys ascending).
base::Json identify_payload(std::string_view token, const base::Json& presence, bool screen);
/// RESUME's payload: {"s", "session_id", "token"}.
base::Json resume_payload(const ResumeState& resume, std::string_view token);
/// HEARTBEAT's payload: {"s"} with the highest sequence seen, or null.
base::Json heartbeat_payload(const ResumeState& resume);

}  // namespace korvi::chat
