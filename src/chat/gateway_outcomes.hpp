#pragma once
// How one gateway connection ended, the resume data kept across connections, and the supervisor's
// rules for what follows an ending: the state shown, whether the resume data stay, the host call, and
// the wait before the next attempt (the backoff). Pure: the supervisor task applies the result.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "chat/chat_host.hpp"
#include "chat/gateway_shared.hpp"

namespace korvi::chat {

enum class OutcomeKind : std::uint8_t {
    session_changed = 0,
    closed = 1,
    heartbeat_timeout = 2,
    server_reconnect = 3,
    invalid_session = 4,
    restart_requested = 5,
    reconnect_requested = 6,
    handshake_failed = 7,
};

/// The one result of a connection: the server's close code (closed) or the HTTP status of a refused
/// upgrade (handshake_failed), when there is one.
struct ConnectionOutcome {
    OutcomeKind kind = OutcomeKind::closed;
    std::optional<std::uint16_t> code;
};

/// Kept by the supervisor across connections.
struct ResumeState {
    std::optional<std::uint64_t> last_seq;
    std::optional<std::string> session_id;
    std::chrono::milliseconds resume_window{120'000};
    std::optional<MonoTime> disconnected_at;
    std::optional<MonoTime> last_identify_at;
    std::optional<MonoTime> ready_at;
    std::uint64_t session_identity = 0;
    bool had_ready = false;

    /// Forgets the session id and the sequence: the next connection identifies.
    void forget() {
        session_id.reset();
        last_seq.reset();
    }
    /// Raises the highest sequence seen; it never goes down.
    void see_sequence(std::uint64_t seq) {
        if (!last_seq || seq > *last_seq) last_seq = seq;
    }
};

/// A session id and a sequence are held and the previous connection ended less than the resume
/// window ago.
bool can_resume(const ResumeState& resume, MonoTime now);

/// Whether READY's session id may be kept: 1 to 128 bytes of printable ASCII without the blank.
bool is_resumable_session_id(std::string_view text) noexcept;

/// The wait before the next heartbeat: interval x (0.9 + 0.2 r), whole milliseconds rounded down.
std::chrono::milliseconds heartbeat_spacing(std::chrono::milliseconds interval, double r);

/// The backoff for `failures` failures in a row: 1, 2, 5, 10, 30, 60 s, each within ±20 % by r.
std::chrono::milliseconds backoff_delay(std::uint32_t failures, double r);

/// At most one IDENTIFY in this long.
inline constexpr std::chrono::milliseconds identify_spacing{5'500};
/// A connection that stayed ready this long clears the backoff.
inline constexpr std::chrono::seconds steady_connection{60};
/// How long a blocked or signed-out supervisor waits before it looks again.
inline constexpr std::chrono::seconds blocked_recheck{3'600};
/// How long a supervisor that asked for a new sign-in waits for a new token.
inline constexpr std::chrono::seconds resign_wait{60};

/// What the supervisor remembers between passes.
struct SupervisorMemory {
    std::optional<std::uint64_t> blocked;  // do not connect with this session again
    std::optional<std::uint64_t> resign;   // a new sign-in was asked while this session was current
    std::optional<std::chrono::milliseconds> pending_delay;
    std::uint32_t failures = 0;
    std::uint32_t handshake_failures = 0;
};

/// The host call an ending asks for.
enum class OutcomeCall : std::uint8_t { none, resign_in, client_outdated, onboarding_required };

/// What an ending asks of the shared record and the host.
struct OutcomeEffects {
    std::optional<ChatConnectionState> state;
    bool clear_events = false;
    OutcomeCall call = OutcomeCall::none;
};

/// Applies one ending at `now` with the random fraction `r`: records the disconnection, clears the
/// backoff after a steady connection, counts failures, and sets the resume data, the block, the resign
/// mark and the pending delay by the outcome table.
OutcomeEffects apply_outcome(SupervisorMemory& memory, ResumeState& resume, const ConnectionOutcome& outcome,
                             MonoTime now, double r);

}  // namespace korvi::chat
