/*
 * Sorts each received text by frame kind, updates the resume data and the connection's progress,
 * and tells the socket loop what to do next. Dispatches go further: they reach the host, the
 * presence inputs and the event store. The payload builders read the same resume data, so a
 * heartbeat carries the newest sequence the handlers have seen. Nothing here writes to the socket.
 */
#include "chat/gateway_session_frames.hpp"

#include <variant>

#include "base/sensitive.hpp"
#include "chat/gateway_frames.hpp"
#include "chat/gateway_presence.hpp"
#include "config/app_config.hpp"
#include "platform/platform.hpp"

namespace korvi::chat {

namespace {

// The connected flag has to be set before READY's settings are applied, because refresh_presence
// sends nothing while it is false.
void become_ready(GatewayShared& shared, ResumeState& resume, ConnectionProgress& progress, MonoTime now) {
    resume.ready_at = now;
    progress.ready = true;
    set_connected(shared, true);
    set_connection_state(shared, ChatConnectionState::ready);
}

ReceivedAction handle_dispatch(GatewayShared& shared, ResumeState& resume, ConnectionProgress& progress,
                               GatewayDispatch& dispatch, std::size_t size, MonoTime now) {
    if (dispatch.seq) resume.see_sequence(*dispatch.seq);
    // Runs before the data are used, so the host and the event store both get the stripped
    // version.
    base::strip_sensitive_fields(dispatch.data);
    const auto name = dispatch.name;
    const bool is_ready = name == "READY";
    if (name == "RESUMED") {
        become_ready(shared, resume, progress, now);
        if (shared.host) shared.host->refresh_after_reconnect();
    } else if (name == "SETTINGS_UPDATE") {
        apply_settings_update(shared, dispatch.data, now);
    } else if (is_ready) {
        const auto id = dispatch.data.find("session_id");
        if (id != dispatch.data.end() && id->is_string() && is_resumable_session_id(id->get_ref<const std::string&>())) {
            resume.session_id = id->get<std::string>();
        } else {
            // An unacceptable id also clears the one from an earlier session, which would
            // otherwise be paired with this session's sequence.
            resume.session_id.reset();
        }
        become_ready(shared, resume, progress, now);
        // Tested before the flag is set: the first READY asks for no refresh, while later ones do.
        if (resume.had_ready && shared.host) shared.host->refresh_after_reconnect();
        resume.had_ready = true;
    }
    if (shared.host) shared.host->on_event(name, dispatch.data);
    if (is_ready) apply_ready_settings(shared, dispatch.data, now);
    base::Json event = base::Json::object();
    event["d"] = dispatch.data;
    event["t"] = std::string(name);
    // The size is that of the text as received, before sensitive members were removed.
    record_event(shared, name, std::move(event), size);
    ReceivedAction action;
    // RESUMED returns no subscription; only READY does.
    if (is_ready) action.subscribe = saved_subscription(shared);
    return action;
}

}  // namespace

ReceivedAction handle_received_text(GatewayShared& shared, ResumeState& resume, ConnectionProgress& progress,
                                    std::string_view token, std::string_view text, MonoTime now) {
    // The token test needs a non-empty token, since searching for an empty string succeeds in any
    // text and would refuse every frame.
    GatewayMessage message = !token.empty() && text.find(token) != std::string_view::npos
                                 ? GatewayMessage{GatewayProtocolError{frame_reason::carried_the_token}}
                                 : parse_frame(text);
    if (std::holds_alternative<GatewayProtocolError>(message)) {
        // A refused dispatch still counts as seen, so later heartbeats and a RESUME do not fall
        // behind it.
        if (const auto seq = dispatch_sequence(text)) resume.see_sequence(*seq);
        return {};
    }
    if (std::holds_alternative<GatewayHeartbeatAck>(message)) {
        // An acknowledgement clears the whole count, not just one heartbeat.
        progress.missed_heartbeats = 0;
        return {};
    }
    if (std::holds_alternative<GatewayReconnect>(message)) return {ReceivedAction::Kind::server_reconnect, {}};
    if (std::holds_alternative<GatewayInvalidSession>(message)) {
        resume.forget();
        return {ReceivedAction::Kind::invalid_session, {}};
    }
    if (auto* dispatch = std::get_if<GatewayDispatch>(&message)) {
        return handle_dispatch(shared, resume, progress, *dispatch, text.size(), now);
    }
    return {};  // a second HELLO
}

base::Json identify_payload(std::string_view token, const base::Json& presence, bool screen) {
    return {
        {"capabilities", {{"calls", true}, {"screen", screen}, {"video", true}}},
        {"client", {{"name", "korvi-launcher"}, {"os", platform::os_token()}, {"version", std::string(config::app_version)}}},
        {"presence", presence},
        {"token", std::string(token)},
    };
}

base::Json resume_payload(const ResumeState& resume, std::string_view token) {
    // An absent sequence becomes 0 here, whereas heartbeat_payload writes null.
    return {{"s", resume.last_seq.value_or(0)}, {"session_id", resume.session_id.value_or("")}, {"token", std::string(token)}};
}

base::Json heartbeat_payload(const ResumeState& resume) {
    base::Json d = base::Json::object();
    if (resume.last_seq) {
        d["s"] = *resume.last_seq;
    } else {
        d["s"] = nullptr;
    }
    return d;
}

}  // namespace korvi::chat
