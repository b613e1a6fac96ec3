#pragma once
// The interface's side of the chat gateway: "korvichat_status" (the session, the replay of the stored
// events and live forwarding from then on), "korvichat_send", "korvichat_focus" and
// "korvichat_reconnect". Each answers at once and never waits for the network.

#include <optional>
#include <string>
#include <string_view>

#include "base/json_strict.hpp"
#include "chat/gateway_shared.hpp"

namespace korvi::context {
class AppContext;
}

namespace korvi::chat {

/// The gateway protocol version the launcher speaks.
inline constexpr int gateway_protocol_version = 1;

/// Turns live forwarding on and replays the stored READY and events, in order, under the record's
/// lock; after an overflow with the connection up it queues a Restart instead. Answers the state.
ChatConnectionState replay_chat_events(GatewayShared& shared);

/// {"state", "protocolVersion"} in that order, after "korvichat:session" and the replay.
base::OJson korvichat_status(context::AppContext& app);

/// None, or "Bad channel" for a channel id that is not a snowflake text.
std::optional<std::string_view> korvichat_focus(const std::optional<std::string>& channel_id);

/// Queues a Reconnect (when the gateway runs), then asks the chat session to be checked again.
void korvichat_reconnect();

/// Builds the gateway record around the application's chat host, with the status saved in
/// "korvichat.json", and installs it unless one is installed already (then false).
bool install_chat_gateway(context::AppContext& app);

/// Forgets any gateway record of an earlier application and registers the four commands.
void register_gateway_commands(context::AppContext& app);

}  // namespace korvi::chat
