#pragma once
// A click on a chat incoming-call toast: the ringing toast goes, the call is answered or declined
// through the chat service in the background, and the interface hears the outcome in one
// "korvichat:call_action" event (with what it needs to join the call's room after an answer).

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/async.hpp"
#include "chat/chat_error.hpp"

namespace korvi::context {
class AppContext;
}

namespace korvi::chat {

inline constexpr std::string_view call_action_event = "korvichat:call_action";

struct CallActionEvent {
    std::string call_id;
    std::string action;  // "answer", "decline" or "open"
    bool ok = true;
    bool video = false;
    std::optional<nlohmann::json> join;  // after a successful answer whose reply was an object
    std::optional<ChatError> error;      // when the answer or decline failed
};

/// {"callId", "action", "ok", "video", "join"?, "error"?} in this order; the error as {"kind",
/// "message", "status"?, "code"?, "retryAfterMs"?, "fields"?}.
nlohmann::ordered_json call_action_json(const CallActionEvent& event);

/// Emits "korvichat:call_action" to every window.
void emit_call_action(context::AppContext& app, const CallActionEvent& event);

/// The toast's click: removes the ringing toast of the call, then "dvn-decline" declines (window left
/// alone), "dvn-answer" brings the window up and answers, anything else brings the window up and
/// emits the action "open". Runs on: the notifier's thread; never waits.
void on_call_toast_action(context::AppContext& app, const std::string& call_id, bool video, std::string_view argument);

/// Accepts or declines the call through the chat service and emits the outcome. Runs on: a runtime task.
base::Task<void> answer_call(context::AppContext& app, std::string call_id, bool accept, bool video);

}  // namespace korvi::chat
