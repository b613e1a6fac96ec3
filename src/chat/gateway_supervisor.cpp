/*
 * Keeps at most one gateway connection going and decides, between connections, whether to wait,
 * show a state or connect again. Each turn of the loop first serves the delay the last ending
 * asked for, then takes a snapshot of the session channel and passes it through the checks for a
 * usable session, a blocked one, a pending new sign-in and the identify spacing before it calls
 * `connect`. The outcome goes to apply_outcome, which updates the loop's memory and resume data
 * and names the effects to carry out. Waits share `seen`, the session version already acted on.
 */
#include "chat/gateway_supervisor.hpp"

#include <exception>
#include <variant>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "base/clock.hpp"
#include "base/clock_wait.hpp"
#include "base/log.hpp"

namespace korvi::chat {

using std::chrono::milliseconds;

namespace {
// Rounds up, so 0.4 ms left counts as 1 ms and a wait is not taken for finished before its
// deadline.
milliseconds left_until(MonoTime deadline) {
    const auto now = base::clock().monotonic_now();
    if (now >= deadline) return milliseconds(0);
    return std::chrono::ceil<milliseconds>(deadline - now);
}
}  // namespace

base::Task<bool> wait_or_wake(GatewayShared& shared, base::Watch<ChatSessionValue>& sessions, milliseconds d,
                              std::uint64_t& seen) {
    using namespace boost::asio::experimental::awaitable_operators;
    // Fixed once, so turns that drop a Send do not lengthen the wait: with d = 10 s and a Send
    // after 3 s, the next turn sleeps 7 s.
    const auto deadline = base::clock().monotonic_now() + d;
    for (;;) {
        const auto left = left_until(deadline);
        if (left.count() <= 0) co_return false;
        // A closed, empty channel answers receive at once, so racing it below would spin until the
        // deadline.
        if (shared.outbound->closed()) {
            co_await base::sleep_for(left);
            co_return false;
        }
        // The first to finish wins and the others are cancelled; the index follows the order
        // written here: 0 the time, 1 the session, 2 a command.
        auto which = co_await (base::sleep_for(left) || sessions.changed(seen) ||
                               shared.outbound->receive());
        if (which.index() == 0) co_return false;
        if (which.index() == 1) {
            seen = std::get<1>(which).second;
            co_return false;
        }
        auto& command = std::get<2>(which);
        if (!command) continue;  // closed: the next turn sleeps out the rest
        if (command->kind == OutboundCommand::Kind::reconnect) co_return true;
        // A Send matches neither kind and is dropped: no connection runs during this wait that
        // could write it.
        if (command->kind == OutboundCommand::Kind::restart) co_return false;
    }
}

// The default also serves signed_in, which the supervisor asks about when the session handle
// itself is missing.
ChatConnectionState state_for_session(ChatSessionStatus status) noexcept {
    switch (status) {
        case ChatSessionStatus::signed_out: return ChatConnectionState::signed_out;
        case ChatSessionStatus::onboarding: return ChatConnectionState::onboarding;
        case ChatSessionStatus::banned: return ChatConnectionState::banned;
        case ChatSessionStatus::outdated: return ChatConnectionState::outdated;
        case ChatSessionStatus::unavailable: return ChatConnectionState::unavailable;
        case ChatSessionStatus::offline: return ChatConnectionState::offline;
        default: return ChatConnectionState::connecting;
    }
}

base::Task<void> gateway_supervisor(std::shared_ptr<GatewayShared> shared, base::Watch<ChatSessionValue>& sessions,
                                    GatewayConnectFn connect, RandomFraction random) {
    SupervisorMemory memory;
    ResumeState resume;
    std::uint64_t seen = 0;
    for (;;) {
        // Taken out before the wait, so one ending delays one attempt. A Reconnect command clears
        // the failure count and the block as well, so that neither holds up the attempt it asked
        // for.
        if (memory.pending_delay) {
            const auto delay = *memory.pending_delay;
            memory.pending_delay.reset();
            if (co_await wait_or_wake(*shared, sessions, delay, seen)) {
                memory.failures = 0;
                memory.blocked.reset();
            }
        }
        // Value and version come from one snapshot: a change published after it has a newer
        // version and wakes the next wait.
        auto [value, version] = sessions.snapshot();
        seen = version;
        const auto identity = value.generation;
        if (!value.session || value.status != ChatSessionStatus::signed_in) {
            set_connected(*shared, false);
            set_connection_state(*shared, state_for_session(value.status));
            // Onboarding keeps the resume data, so a session that comes back with the same
            // generation may still resume.
            if (value.status != ChatSessionStatus::onboarding) resume.forget();
            if (co_await wait_or_wake(*shared, sessions, blocked_recheck, seen)) memory.blocked.reset();
            continue;
        }
        // This generation stays blocked until the session changes to another one or a Reconnect
        // arrives; the recheck time running out just leads back here.
        if (memory.blocked == identity) {
            if (co_await wait_or_wake(*shared, sessions, blocked_recheck, seen)) memory.blocked.reset();
            continue;
        }
        memory.blocked.reset();
        // Gives the new sign-in one wait to bring another session. The mark is cleared however the
        // wait ends, so an unchanged session is then tried again.
        if (memory.resign == identity) {
            set_connection_state(*shared, ChatConnectionState::connecting);
            co_await wait_or_wake(*shared, sessions, resign_wait, seen);
            memory.resign.reset();
            continue;
        }
        // Resume data belongs to one session generation and must not be offered for another.
        if (identity != resume.session_identity) {
            resume.session_identity = identity;
            resume.forget();
        }
        const auto now = base::clock().monotonic_now();
        // A resume needs no spacing. A fresh identify waits out the rest, rounded up, then starts
        // the turn again because the session may have changed meanwhile.
        if (!can_resume(resume, now) && resume.last_identify_at && now - *resume.last_identify_at < identify_spacing) {
            co_await wait_or_wake(*shared, sessions, std::chrono::ceil<milliseconds>(identify_spacing - (now - *resume.last_identify_at)),
                                  seen);
            continue;
        }
        // Cleared so that a ready time seen by apply_outcome can only come from this connection.
        resume.ready_at.reset();
        ConnectionOutcome outcome;
        try {
            outcome = co_await connect(*shared, value.session, seen, resume);
        } catch (const std::exception&) {
            // Treated as an ordinary closed ending, so the usual rules apply and the task lives
            // on.
            base::log_warn("chat", "a gateway connection failed in an unforeseen way");
            outcome = {OutcomeKind::closed, std::nullopt};
        }
        set_connected(*shared, false);
        const auto effects = apply_outcome(memory, resume, outcome, base::clock().monotonic_now(), random());
        if (effects.clear_events) clear_event_queue(*shared);
        if (effects.state) set_connection_state(*shared, *effects.state);
        if (shared->host) {
            switch (effects.call) {
                // The generation the connection ran with, which may no longer be the current one.
                case OutcomeCall::resign_in: shared->host->spawn_resign_in(identity); break;
                case OutcomeCall::client_outdated: shared->host->mark_client_outdated(); break;
                case OutcomeCall::onboarding_required: shared->host->mark_onboarding_required(); break;
                case OutcomeCall::none: break;
            }
        }
    }
}

}  // namespace korvi::chat
