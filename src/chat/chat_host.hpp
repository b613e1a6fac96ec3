#pragma once
// What the chat gateway may do to the rest of the launcher: it knows neither the application nor the
// interface, only this interface, which the application builds at setup and hands to the gateway.

#include <cstdint>
#include <memory>
#include <string_view>

#include "base/json_strict.hpp"

namespace korvi::context {
class AppContext;
}

namespace korvi::chat {

/// The gateway connection's state as the interface sees it.
enum class ChatConnectionState : std::uint8_t {
    signed_out = 0,
    connecting = 1,
    ready = 2,
    resuming = 3,
    reconnecting = 4,
    offline = 5,
    onboarding = 6,
    banned = 7,
    outdated = 8,
    superseded = 9,
    unavailable = 10,
};
/// The snake_case name of a state ("signed_out").
std::string_view connection_state_name(ChatConnectionState state) noexcept;

/// The interface event of live chat events and of connection states.
inline constexpr std::string_view chat_event_event = "korvichat:event";
inline constexpr std::string_view chat_state_event = "korvichat:state";
/// A reconnection this soon after the last attestation asks for no refresh.
inline constexpr std::int64_t reconnect_refresh_after_s = 120;

/// The gateway's view of the launcher, in this order. No operation answers or fails; each may be
/// called from several tasks at once and none waits.
class ChatHost {
public:
    virtual ~ChatHost() = default;
    /// 1. "korvichat:event" with the payload unchanged. Only enqueues; takes no lock.
    virtual void emit_chat_event(const base::Json& payload) = 0;
    /// 2. "korvichat:state" with the state's name. Only enqueues; takes no lock.
    virtual void emit_chat_state(ChatConnectionState state) = 0;
    /// 3. A dispatch the connection accepted, for the notification layer.
    virtual void on_event(std::string_view name, const base::Json& payload) = 0;
    /// 4. Starts a task that repairs the refused session of `generation`; returns at once.
    virtual void spawn_resign_in(std::uint64_t generation) = 0;
    /// 5. Sets the onboarding mark, republishes the session as onboarding, emits "korvichat:session".
    virtual void mark_onboarding_required() = 0;
    /// 6. Republishes the session with the status outdated; the token and generation stay.
    virtual void mark_client_outdated() = 0;
    /// 7. Asks the keeper for a refresh unless the last attestation is under 120 whole seconds old.
    virtual void refresh_after_reconnect() = 0;
    /// 8. Stores the presence status in "korvichat.json".
    virtual void save_chat_status(std::string_view status) = 0;
};

/// The launcher's implementation around the application.
std::shared_ptr<ChatHost> make_chat_host(context::AppContext& app);

}  // namespace korvi::chat
