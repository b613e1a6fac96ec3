#pragma once
// The long-lived task that keeps one gateway connection open while a signed-in chat session exists:
// it watches the chat session, runs one connection at a time, and after each ending shows the state,
// keeps or forgets the resume data, asks the host for a new sign-in or marks, and waits as the ending
// rules say. The connection itself is given as a function, so tests can script its endings.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "base/async.hpp"
#include "chat/chat_session.hpp"
#include "chat/gateway_outcomes.hpp"
#include "chat/gateway_shared.hpp"

namespace korvi::chat {

/// One connection: the shared record, the session it is for, the session channel's version the
/// supervisor last saw, and the resume data. Returns how it ended.
using GatewayConnectFn =
    std::function<base::Task<ConnectionOutcome>(GatewayShared&, ChatSessionHandle, std::uint64_t, ResumeState&)>;
/// A random fraction in [0, 1).
using RandomFraction = std::function<double()>;

/// Waits `d` on the core's clock, or until the chat session changes (false) or a command arrives: a
/// Reconnect answers true, a Restart false, a Send is dropped and the wait goes on. With the command
/// channel closed the rest is a plain wait. `seen` is the session version last seen and moves on.
base::Task<bool> wait_or_wake(GatewayShared& shared, base::Watch<ChatSessionValue>& sessions,
                              std::chrono::milliseconds d, std::uint64_t& seen);

/// The supervisor's task body over the chat session channel `sessions` (the process-wide one in the
/// launcher); never ends.
base::Task<void> gateway_supervisor(std::shared_ptr<GatewayShared> shared, base::Watch<ChatSessionValue>& sessions,
                                    GatewayConnectFn connect, RandomFraction random);

/// The state shown for a chat session that cannot connect.
ChatConnectionState state_for_session(ChatSessionStatus status) noexcept;

}  // namespace korvi::chat
