/*
 * Connects the interface's commands to the gateway record that the connection works on. A status
 * request publishes the session, replays what the record holds and turns live forwarding on, while
 * focus and reconnect set shared state or queue a command and return. Registration drops an
 * earlier record, so it has to run before install_chat_gateway, or it would forget the record just
 * installed.
 */
#include "chat/gateway_commands.hpp"

#include "base/clock.hpp"
#include "base/text_helpers.hpp"
#include "bridge/answer.hpp"
#include "bridge/args.hpp"
#include "bridge/dispatcher.hpp"
#include "chat/chat_alert_context.hpp"
#include "chat/chat_error.hpp"
#include "chat/chat_keeper.hpp"
#include "chat/chat_session.hpp"
#include "chat/gateway_send.hpp"
#include "context/app_context.hpp"

namespace korvi::chat {

ChatConnectionState replay_chat_events(GatewayShared& shared) {
    bool restart = false;
    {
        std::lock_guard guard(shared.lock);
        // Set even when no READY is stored yet, so forwarding is already on when the first one
        // arrives.
        shared.live_events = true;
        if (shared.ready_payload) {
            if (shared.overflowed) {
                // After an overflow the stored events no longer form a whole sequence, so nothing
                // is replayed; with the connection down, no restart is queued either.
                restart = shared.connected;
            } else if (shared.host) {
                shared.host->emit_chat_event(*shared.ready_payload);
                for (const auto& event : shared.events) shared.host->emit_chat_event(event);
            }
        }
    }
    // Queued after the lock is released. The state is then read under a new lock, so it can be
    // newer than the replay.
    if (restart) shared.outbound->try_send(OutboundCommand::restart());
    std::lock_guard guard(shared.lock);
    return shared.state;
}

base::OJson korvichat_status(context::AppContext& app) {
    emit_chat_session(app);
    auto state = ChatConnectionState::connecting;
    if (auto shared = gateway_record()) state = replay_chat_events(*shared);
    base::OJson answer = base::OJson::object();
    answer["state"] = std::string(connection_state_name(state));
    answer["protocolVersion"] = gateway_protocol_version;
    return answer;
}

std::optional<std::string_view> korvichat_focus(const std::optional<std::string>& channel_id) {
    // No channel at all is valid and is passed on as such; only a given id is checked.
    if (channel_id && !base::parse_snowflake(*channel_id)) return texts::bad_channel;
    set_focused_channel(channel_id);
    return std::nullopt;
}

void korvichat_reconnect() {
    if (auto shared = gateway_record()) shared->outbound->try_send(OutboundCommand::reconnect());
    request_chat_refresh();
}

bool install_chat_gateway(context::AppContext& app) {
    std::optional<std::string> saved;
    if (auto file = open_chat_store(app)) {
        // A missing or non-text status leaves `saved` empty, and the record is built all the same.
        if (auto stored = file->get("status"); stored && stored->is_string()) saved = stored->get<std::string>();
    }
    return install_gateway_record(std::make_shared<GatewayShared>(make_chat_host(app), std::move(saved)));
}

namespace {
bridge::Outcome sentence_or_null(std::optional<std::string_view> failure) {
    if (!failure) return bridge::Outcome::success();
    return bridge::Outcome::failure_json(chat_error_json(ChatError::invalid(*failure)));
}
}  // namespace

void register_gateway_commands(context::AppContext& app) {
    forget_gateway_record();
    app.dispatcher().add_sync("korvichat_send", [](context::AppContext&, bridge::Args& args) {
        std::uint8_t op = 0;
        base::Json d;
        if (!args.u8("op", op) || !args.json("d", d)) return args.failure();
        // Looked up for each call, since the record can be absent or replaced; the shared pointer
        // keeps it alive during the send.
        const auto shared = gateway_record();
        return sentence_or_null(korvichat_send(shared.get(), op, d, base::clock().monotonic_now()));
    });
    app.dispatcher().add_sync("korvichat_status", [](context::AppContext& a, bridge::Args&) {
        return bridge::Outcome::success(korvichat_status(a));
    });
    app.dispatcher().add_sync("korvichat_focus", [](context::AppContext&, bridge::Args& args) {
        std::optional<std::string> channel;
        if (!args.opt_text("channelId", channel)) return args.failure();
        return sentence_or_null(korvichat_focus(channel));
    });
    app.dispatcher().add_sync("korvichat_reconnect", [](context::AppContext&, bridge::Args&) {
        korvichat_reconnect();
        return bridge::Outcome::success();
    });
}

}  // namespace korvi::chat
