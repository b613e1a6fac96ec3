#pragma once
// The chat client's commands: "korvichat_request", through which the interface's chat screens reach the
// chat service's public routes, the file upload and the two steps of account linking.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/async.hpp"
#include "base/json_strict.hpp"
#include "chat/chat_error.hpp"

namespace korvi::context {
class AppContext;
}

namespace korvi::chat {

/// One request of the interface, in this order: a name outside the public table (internal routes
/// included) fails with invalid "That request is not available in the launcher"; the gate prepares it
/// (its sentences) and sends it with the current session; a successful answer loses every sensitive
/// member. After a success, me.delete, me.delete.cancel, links.delete and links.confirm ask for a chat
/// refresh, and me.onboarding clears the onboarding mark, republishes the session as signed in and emits
/// "korvichat:session", all before the answer. A failure changes nothing. Runs on: a runtime task.
base::Task<ChatResult<base::Json>> korvichat_request(context::AppContext& app, std::string route_id,
                                                     std::vector<std::string> params,
                                                     std::optional<std::map<std::string, std::string>> query,
                                                     base::Json body);

/// Starts the chat records afresh, routes the backend layer's chat refresh requests to the session
/// keeper and registers the chat commands ("korvichat_request", "korvichat_upload",
/// "korvichat_link_start", "korvichat_link_confirm") with the dispatcher.
void register_chat_commands(context::AppContext& app);

}  // namespace korvi::chat
