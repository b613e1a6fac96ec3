/*
 * Decides what follows the end of a connection: whether its session can be resumed, how long to
 * wait and which state to show. apply_outcome updates the caller's memory and resume data in place
 * and returns the remaining effects, while the delay helpers take the random fraction as an
 * argument, so equal inputs give equal results.
 */
#include "chat/gateway_outcomes.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace korvi::chat {

using std::chrono::milliseconds;

bool can_resume(const ResumeState& resume, MonoTime now) {
    if (!resume.session_id || !resume.last_seq || !resume.disconnected_at) return false;
    // A clock reading at or before the disconnect counts as zero elapsed time. The comparison
    // below is strict, so a window of 0 never allows a resume.
    const auto since = now > *resume.disconnected_at ? now - *resume.disconnected_at : MonoTime::duration::zero();
    return since < resume.resume_window;
}

bool is_resumable_session_id(std::string_view text) noexcept {
    if (text.empty() || text.size() > 128) return false;
    // Accepts printable ASCII without the space; bytes above 0x7E fail whether char is signed or
    // not.
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x21 && c <= 0x7E; });
}

namespace {
double fraction(double r) { return std::clamp(r, 0.0, 1.0); }
milliseconds whole_ms(double ms) { return milliseconds(static_cast<std::int64_t>(std::floor(ms))); }
}  // namespace

// Spreads the interval by up to 10 percent either way: 20,000 ms gives 18,000 at r = 0 and 20,000
// at r = 0.5.
milliseconds heartbeat_spacing(milliseconds interval, double r) {
    return whole_ms(static_cast<double>(interval.count()) * (0.9 + 0.2 * fraction(r)));
}

milliseconds backoff_delay(std::uint32_t failures, double r) {
    static constexpr std::array<int, 6> seconds = {1, 2, 5, 10, 30, 60};
    // Zero failures count as one, and six or more stay at 60 s. Three failures pick 5 s, which r =
    // 0 shortens to 4,000 ms and r = 0.5 leaves at 5,000 ms.
    const auto index = std::min<std::uint32_t>(std::max<std::uint32_t>(failures, 1), 6) - 1;
    return whole_ms(seconds[index] * 1000.0 * (0.8 + 0.4 * fraction(r)));
}

OutcomeEffects apply_outcome(SupervisorMemory& memory, ResumeState& resume, const ConnectionOutcome& outcome,
                             MonoTime now, double r) {
    resume.disconnected_at = now;
    // Runs before the outcome is counted, so a failure after a steady connection starts again at
    // the first backoff step.
    if (resume.ready_at && now - *resume.ready_at >= steady_connection) memory.failures = 0;
    if (outcome.kind != OutcomeKind::handshake_failed) memory.handshake_failures = 0;

    OutcomeEffects effects;
    // Copied before any forget(), so blocked and resign receive the identity this connection had.
    const auto identity = resume.session_identity;
    const auto reconnecting = ChatConnectionState::reconnecting;
    // Counts first, then computes the delay, so the first failure waits about 1 s.
    auto backoff = [&] {
        ++memory.failures;
        memory.pending_delay = backoff_delay(memory.failures, r);
    };
    // Sets no delay; the identity stored in memory.blocked marks which session is held back.
    auto block = [&](ChatConnectionState state) {
        resume.forget();
        effects.state = state;
        memory.blocked = identity;
    };
    switch (outcome.kind) {
        case OutcomeKind::session_changed:
        // Not failures: the count restarts and the resume data is kept.
        case OutcomeKind::reconnect_requested:
            memory.failures = 0;
            break;
        case OutcomeKind::restart_requested:
            resume.forget();
            effects.clear_events = true;
            break;
        case OutcomeKind::heartbeat_timeout:
            effects.state = reconnecting;
            backoff();
            break;
        case OutcomeKind::server_reconnect:
            effects.state = reconnecting;
            // Waits under 1 s for r below 1, without counting a failure.
            memory.pending_delay = whole_ms(fraction(r) * 1'000);
            break;
        case OutcomeKind::invalid_session:
            effects.state = reconnecting;
            // Waits from 1 s up to 5 s, also without counting a failure.
            memory.pending_delay = milliseconds(1'000) + whole_ms(fraction(r) * 4'000);
            break;
        case OutcomeKind::closed:
            // A close without a code becomes 0 and takes the default branch, which backs off and
            // keeps the resume data.
            switch (outcome.code.value_or(0)) {
                case 4003:
                case 4005:
                case 4007:
                    // These codes drop the resume data before the backoff, so the next attempt
                    // cannot continue the old session.
                    resume.forget();
                    effects.state = reconnecting;
                    backoff();
                    break;
                case 4004:
                    resume.forget();
                    memory.resign = identity;
                    effects.call = OutcomeCall::resign_in;
                    break;
                case 4008:
                    effects.state = reconnecting;
                    // A fixed 30 s plus up to 5 s, whatever the failure count.
                    memory.pending_delay = milliseconds(30'000) + whole_ms(fraction(r) * 5'000);
                    break;
                case 4010:
                    block(ChatConnectionState::banned);
                    break;
                case 4011:
                    block(ChatConnectionState::outdated);
                    effects.call = OutcomeCall::client_outdated;
                    break;
                case 4012:
                    block(ChatConnectionState::superseded);
                    break;
                case 4013:
                    block(ChatConnectionState::onboarding);
                    effects.call = OutcomeCall::onboarding_required;
                    break;
                default:
                    effects.state = reconnecting;
                    backoff();
                    break;
            }
            break;
        case OutcomeKind::handshake_failed:
            ++memory.handshake_failures;
            switch (outcome.code.value_or(0)) {
                case 401:
                case 403:
                    // Counted as a failure, but no delay is set here; the effect asks for a new
                    // sign-in instead.
                    ++memory.failures;
                    resume.forget();
                    memory.resign = identity;
                    effects.call = OutcomeCall::resign_in;
                    break;
                case 404:
                case 501:
                    ++memory.failures;
                    effects.state = ChatConnectionState::unavailable;
                    // Five minutes without jitter; the failure counted above does not change this
                    // wait.
                    memory.pending_delay = milliseconds(300'000);
                    break;
                case 426:
                    ++memory.failures;
                    effects.state = ChatConnectionState::outdated;
                    memory.blocked = identity;
                    effects.call = OutcomeCall::client_outdated;
                    break;
                default:
                    // The count already includes this failure, so the first one shows reconnecting
                    // and the second in a row shows offline. Any other kind of outcome resets it.
                    effects.state = memory.handshake_failures <= 1 ? reconnecting : ChatConnectionState::offline;
                    backoff();
                    break;
            }
            break;
    }
    return effects;
}

}  // namespace korvi::chat
