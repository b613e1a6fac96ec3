#include "chat/chat_call_actions.hpp"

#include "base/json_strict.hpp"
#include "base/sensitive.hpp"
#include "chat/chat_gate.hpp"
#include "chat/chat_session.hpp"
#include "chat/chat_texts.hpp"
#include "context/app_context.hpp"
#include "notify/desktop_toasts.hpp"
#include "notify/desktop_windows.hpp"
#include "notify/toast_documents.hpp"

namespace korvi::chat {

nlohmann::ordered_json call_action_json(const CallActionEvent& e) {
    nlohmann::ordered_json j;
    j["callId"] = e.call_id;
    j["action"] = e.action;
    j["ok"] = e.ok;
    j["video"] = e.video;
    if (e.join)
        j["join"] = *e.join;
    if (e.error) {
        const ChatError& err = *e.error;
        nlohmann::ordered_json o;
        o["kind"] = base::error_kind_name(err.kind);
        o["message"] = err.message;
        if (err.status)
            o["status"] = *err.status;
        if (err.code)
            o["code"] = *err.code;
        if (err.retry_after_ms)
            o["retryAfterMs"] = *err.retry_after_ms;
        if (!err.fields.empty()) {
            nlohmann::ordered_json fields = nlohmann::ordered_json::object();
            for (const auto& [name, message] : err.fields)
                fields[name] = message;
            o["fields"] = std::move(fields);
        }
        j["error"] = std::move(o);
    }
    return j;
}

void emit_call_action(context::AppContext& app, const CallActionEvent& event) {
    app.platform().web.emit("", call_action_event, base::json_dump(call_action_json(event)));
}

void on_call_toast_action(context::AppContext& app, const std::string& call_id, bool video, std::string_view argument) {
    notify::remove_chat_ring_toast(call_id);
    if (argument == notify::call_decline) {
        app.runtime().spawn("chat call decline", answer_call(app, call_id, false, video));
        return;
    }
    notify::show_main_window(app);
    if (argument == notify::call_answer) {
        app.runtime().spawn("chat call answer", answer_call(app, call_id, true, video));
        return;
    }
    CallActionEvent open;
    open.call_id = call_id;
    open.action = "open";
    open.ok = true;
    open.video = video;
    emit_call_action(app, open);
}

base::Task<void> answer_call(context::AppContext& app, std::string call_id, bool accept, bool video) {
    CallActionEvent event;
    event.call_id = call_id;
    event.action = accept ? "answer" : "decline";
    event.video = video;
    auto current = current_chat_session();
    if (!current || !current->session) {
        event.ok = false;
        event.error = ChatError::make(base::ErrorKind::session_expired, texts::not_signed_in);
    } else {
        std::optional<base::SecretBuffer> token(std::in_place, current->session->token());
        current.reset();
        std::vector<std::string> params{call_id};
        auto result = co_await call_route(app, accept ? "calls.accept" : "calls.decline", std::move(params),
                                          base::Json(nullptr), std::move(token));
        if (result) {
            event.ok = true;
            if (accept && result->is_object()) {
                base::Json join = std::move(*result);
                base::strip_sensitive_fields(join);
                event.join = std::move(join);
            }
        } else {
            event.ok = false;
            event.error = std::move(result).error();
        }
    }
    emit_call_action(app, event);
}

}  // namespace korvi::chat
