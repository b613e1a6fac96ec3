/*
 * Pins the reconnect policy: what the supervisor remembers, what it keeps for resuming and what it
 * tells the rest of the program after a connection ends. A table drives apply_outcome with one
 * outcome per row from the same starting memory, while the later tests carry memory over from call
 * to call to check backoff and repeated handshake failures. Times and the random number are passed
 * in as arguments, so the delays can be compared exactly. The last test covers the rules that
 * decide whether a stored session may still be resumed.
 */
#include <gtest/gtest.h>

#include <string>

#include "chat/gateway_outcomes.hpp"

namespace korvi::chat {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

// Ten hours past the clock's epoch, so it cannot be confused with a default-constructed time.
const MonoTime t0 = MonoTime{} + 10h;

// A complete resume record without disconnected_at, which apply_outcome is expected to fill in.
// The identity 7 is the value that the blocked and resign checks look for.
ResumeState resumable() {
    ResumeState r;
    r.session_id = "abc";
    r.last_seq = 40;
    r.session_identity = 7;
    return r;
}

// Starting from two failures shows in one number whether an outcome resets the count (0), leaves
// it alone (2) or adds to it (3). An empty delay means no timed retry was scheduled, and an empty
// state means the shown state is not to change.
TEST(GatewayOutcomes, TableRowByRow) {
    using K = OutcomeKind;
    using S = ChatConnectionState;
    struct Row {
        K kind;
        std::optional<std::uint16_t> code;
        std::uint32_t failures_after;  // starting from 2
        bool resume_kept;
        std::optional<S> state;
        OutcomeCall call;
        bool blocked;
        bool resign;
        std::optional<milliseconds> delay;  // with r = 0.5
    };
    const std::optional<std::uint16_t> none;
    // Close codes differ in what they cost. 4003, 4005 and 4007 drop the session and count as a
    // failure, 4008 keeps both the session and the count but waits longer, and 4010 to 4013 block
    // without scheduling a retry. Codes without a rule of their own, such as 1000, behave like a
    // close with no code.
    const Row rows[] = {
        {K::session_changed, none, 0, true, std::nullopt, OutcomeCall::none, false, false, std::nullopt},
        {K::reconnect_requested, none, 0, true, std::nullopt, OutcomeCall::none, false, false, std::nullopt},
        {K::restart_requested, none, 2, false, std::nullopt, OutcomeCall::none, false, false, std::nullopt},
        {K::heartbeat_timeout, none, 3, true, S::reconnecting, OutcomeCall::none, false, false, 5000ms},
        {K::server_reconnect, none, 2, true, S::reconnecting, OutcomeCall::none, false, false, 500ms},
        {K::invalid_session, none, 2, true, S::reconnecting, OutcomeCall::none, false, false, 3000ms},
        {K::closed, 4003, 3, false, S::reconnecting, OutcomeCall::none, false, false, 5000ms},
        {K::closed, 4005, 3, false, S::reconnecting, OutcomeCall::none, false, false, 5000ms},
        {K::closed, 4007, 3, false, S::reconnecting, OutcomeCall::none, false, false, 5000ms},
        {K::closed, 4004, 2, false, std::nullopt, OutcomeCall::resign_in, false, true, std::nullopt},
        {K::closed, 4008, 2, true, S::reconnecting, OutcomeCall::none, false, false, 32500ms},
        {K::closed, 4010, 2, false, S::banned, OutcomeCall::none, true, false, std::nullopt},
        {K::closed, 4011, 2, false, S::outdated, OutcomeCall::client_outdated, true, false, std::nullopt},
        {K::closed, 4012, 2, false, S::superseded, OutcomeCall::none, true, false, std::nullopt},
        {K::closed, 4013, 2, false, S::onboarding, OutcomeCall::onboarding_required, true, false, std::nullopt},
        {K::closed, none, 3, true, S::reconnecting, OutcomeCall::none, false, false, 5000ms},
        {K::closed, 4006, 3, true, S::reconnecting, OutcomeCall::none, false, false, 5000ms},
        {K::closed, 4009, 3, true, S::reconnecting, OutcomeCall::none, false, false, 5000ms},
        {K::closed, 1000, 3, true, S::reconnecting, OutcomeCall::none, false, false, 5000ms},
        {K::handshake_failed, 401, 3, false, std::nullopt, OutcomeCall::resign_in, false, true, std::nullopt},
        {K::handshake_failed, 403, 3, false, std::nullopt, OutcomeCall::resign_in, false, true, std::nullopt},
        {K::handshake_failed, 404, 3, true, S::unavailable, OutcomeCall::none, false, false, 300s},
        {K::handshake_failed, 501, 3, true, S::unavailable, OutcomeCall::none, false, false, 300s},
        {K::handshake_failed, 426, 3, true, S::outdated, OutcomeCall::client_outdated, true, false, std::nullopt},
        {K::handshake_failed, 502, 3, true, S::reconnecting, OutcomeCall::none, false, false, 5000ms},
        {K::handshake_failed, none, 3, true, S::reconnecting, OutcomeCall::none, false, false, 5000ms},
    };
    for (const auto& row : rows) {
        // A 0 after the slash in a failure message stands for a row without a code.
        const std::string what = std::to_string(static_cast<int>(row.kind)) + "/" + std::to_string(row.code.value_or(0));
        SupervisorMemory memory;
        // Memory and resume are rebuilt for each row, so no row depends on the one before it.
        memory.failures = 2;
        auto resume = resumable();
        const auto effects = apply_outcome(memory, resume, {row.kind, row.code}, t0, 0.5);
        EXPECT_EQ(memory.failures, row.failures_after) << what;
        EXPECT_EQ(resume.session_id.has_value(), row.resume_kept) << what;
        EXPECT_EQ(resume.last_seq.has_value(), row.resume_kept) << what;
        EXPECT_EQ(effects.state, row.state) << what;
        EXPECT_EQ(effects.call, row.call) << what;
        EXPECT_EQ(effects.clear_events, row.kind == K::restart_requested) << what;
        // Blocked and resign hold the identity they apply to, not a plain flag, so the comparison
        // is with the 7 from resumable().
        EXPECT_EQ(memory.blocked == std::optional<std::uint64_t>(7), row.blocked) << what;
        EXPECT_EQ(memory.resign == std::optional<std::uint64_t>(7), row.resign) << what;
        EXPECT_EQ(memory.pending_delay, row.delay) << what;
        // The moment of disconnection is stamped for all outcomes in the table, including those
        // that drop the session.
        EXPECT_EQ(resume.disconnected_at, t0) << what;
    }
}

TEST(GatewayOutcomes, BackoffGrowsVariesAndResetsAfterASteadyMinute) {
    SupervisorMemory memory;
    ResumeState resume;
    // The steps are indexed by the failure count after it has been raised, and 60 s repeats once
    // the list runs out. At r = 0.5 the variation cancels, so the plain step is seen.
    const milliseconds expected[] = {1s, 2s, 5s, 10s, 30s, 60s, 60s};
    for (const auto base : expected) {
        apply_outcome(memory, resume, {OutcomeKind::heartbeat_timeout, {}}, t0, 0.5);
        EXPECT_EQ(memory.pending_delay, base);
    }
    EXPECT_EQ(backoff_delay(1, 0.0), 800ms);
    // The delay is the step times 0.8 + 0.4 r, cut to whole milliseconds: 1000 × 1.1996 gives
    // 1199. A count of 0, as below, is treated like 1.
    EXPECT_EQ(backoff_delay(1, 0.999), 1199ms);
    EXPECT_EQ(backoff_delay(0, 1.0), 1200ms);

    resume.ready_at = t0;
    // Seven failures have piled up, but READY came a full 60 s earlier, so the count restarts and
    // this outcome is the first failure again, giving 1 s.
    apply_outcome(memory, resume, {OutcomeKind::heartbeat_timeout, {}}, t0 + 60s, 0.5);
    EXPECT_EQ(memory.pending_delay, 1s);

    // 4008 waits 30 to 35 s whatever the failures.
    memory.failures = 5;
    apply_outcome(memory, resume, {OutcomeKind::closed, 4008}, t0, 0.0);
    EXPECT_EQ(memory.pending_delay, 30s);
    apply_outcome(memory, resume, {OutcomeKind::closed, 4008}, t0, 0.9999);
    // 30 s plus 0.9999 × 5 s is 34,999.5 ms, cut to 34,999; five earlier failures make no
    // difference.
    EXPECT_EQ(memory.pending_delay, 34999ms);
}

// The run of handshake failures is counted apart from the general failures: in the table a 502
// with two failures behind it still shows reconnecting.
TEST(GatewayOutcomes, SecondHandshakeFailureInARowShowsOffline) {
    SupervisorMemory memory;
    ResumeState resume;
    EXPECT_EQ(apply_outcome(memory, resume, {OutcomeKind::handshake_failed, 502}, t0, 0.5).state,
              ChatConnectionState::reconnecting);
    EXPECT_EQ(apply_outcome(memory, resume, {OutcomeKind::handshake_failed, {}}, t0, 0.5).state,
              ChatConnectionState::offline);
    // An ordinary close breaks the run, so the next handshake failure counts as the first one
    // again.
    apply_outcome(memory, resume, {OutcomeKind::closed, {}}, t0, 0.5);
    EXPECT_EQ(apply_outcome(memory, resume, {OutcomeKind::handshake_failed, {}}, t0, 0.5).state,
              ChatConnectionState::reconnecting);
}

TEST(GatewayResume, WindowSequenceAndSessionIdRules) {
    auto resume = resumable();
    EXPECT_FALSE(can_resume(resume, t0));  // never disconnected
    resume.disconnected_at = t0;
    EXPECT_TRUE(can_resume(resume, t0 + 119'999ms));
    // The window is open-ended: a gap equal to its length is already too late, which is also why a
    // window of 0 refuses even at the same instant.
    EXPECT_FALSE(can_resume(resume, t0 + 120s));
    resume.resume_window = 0ms;
    EXPECT_FALSE(can_resume(resume, t0));

    resume.see_sequence(12);
    // The sequence only moves forward, so a late or repeated lower number cannot pull the resume
    // point back.
    EXPECT_EQ(resume.last_seq, 40u);
    resume.see_sequence(41);
    EXPECT_EQ(resume.last_seq, 41u);

    // An id must be 1 to 128 bytes; the space and the two-byte é below show that not all
    // characters are accepted.
    EXPECT_TRUE(is_resumable_session_id(std::string(128, 'a')));
    EXPECT_FALSE(is_resumable_session_id(std::string(129, 'a')));
    EXPECT_FALSE(is_resumable_session_id(""));
    EXPECT_FALSE(is_resumable_session_id("a b"));
    EXPECT_FALSE(is_resumable_session_id("caf\xc3\xa9"));

    EXPECT_EQ(heartbeat_spacing(20s, 0.0), 18s);
    // Spacing is the interval times 0.9 + 0.2 r, so 20 s varies between 18 s and just under 22 s.
    EXPECT_EQ(heartbeat_spacing(20s, 0.99999), 21'999ms);
}

}  // namespace
}  // namespace korvi::chat
