// The gateway supervisor on a fake clock with scripted connection endings: when it connects again,
// what it shows, and that a blocked session waits for a Reconnect.

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <vector>

#include "base/async.hpp"
#include "base/clock.hpp"
#include "chat/gateway_supervisor.hpp"

namespace korvi::chat {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

struct SupervisorRecordingHost : ChatHost {
    std::mutex mutex;
    std::vector<std::string> states;
    int outdated_marks = 0;
    void emit_chat_event(const base::Json&) override {}
    void emit_chat_state(ChatConnectionState s) override {
        std::lock_guard g(mutex);
        states.emplace_back(connection_state_name(s));
    }
    void on_event(std::string_view, const base::Json&) override {}
    void spawn_resign_in(std::uint64_t) override {}
    void mark_onboarding_required() override {}
    void mark_client_outdated() override {
        std::lock_guard g(mutex);
        ++outdated_marks;
    }
    void refresh_after_reconnect() override {}
    void save_chat_status(std::string_view) override {}
};

struct SupervisorTest : ::testing::Test {
    base::FakeClock clock;
    MonoTime t0;
    std::shared_ptr<SupervisorRecordingHost> host = std::make_shared<SupervisorRecordingHost>();
    std::shared_ptr<GatewayShared> shared = std::make_shared<GatewayShared>(host, std::nullopt);
    std::mutex mutex;
    std::deque<ConnectionOutcome> script;
    std::vector<milliseconds> calls;  // when each connection started, since t0
    std::unique_ptr<base::Runtime> runtime;
    // The supervisor still waits on the channel when the runtime stops; the runtime drops that wait.
    base::Watch<ChatSessionValue> sessions;
    void publish(ChatSessionHandle session, ChatSessionStatus status) {
        sessions.modify([&](ChatSessionValue& v) {
            if (v.session != session) ++v.generation;
            v.session = std::move(session);
            v.status = status;
            return true;
        });
    }

    void SetUp() override {
        base::set_clock(&clock);
        t0 = clock.monotonic_now();
    }
    void TearDown() override {
        runtime->stop();
        runtime.reset();
        base::set_clock(nullptr);
    }
    void start() {
        runtime = std::make_unique<base::Runtime>(1, 1);
        GatewayConnectFn connect = [this](GatewayShared&, ChatSessionHandle, std::uint64_t,
                                          ResumeState& resume) -> base::Task<ConnectionOutcome> {
            std::lock_guard g(mutex);
            const auto now = base::clock().monotonic_now();
            calls.push_back(std::chrono::duration_cast<milliseconds>(now - t0));
            resume.last_identify_at = now;
            auto outcome = script.empty() ? ConnectionOutcome{OutcomeKind::closed, 1000} : script.front();
            if (!script.empty()) script.pop_front();
            co_return outcome;
        };
        const auto before = clock.waits_begun();
        runtime->spawn("gateway supervisor", gateway_supervisor(shared, sessions, connect, [] { return 0.5; }));
        ASSERT_TRUE(clock.await_waits_begun(before, 10s));
    }
    // Runs `action` (a publish, a command) and returns once the supervisor waits on the clock again:
    // every pass of the supervisor ends in a wait on the clock, so a new wait means the pass is over.
    template <class Fn>
    void then_settle(Fn action) {
        const auto before = clock.waits_begun();
        action();
        ASSERT_TRUE(clock.await_waits_begun(before, 10s));
    }
    void run_for(milliseconds total, milliseconds step) {
        for (milliseconds done{0}; done < total; done += step) {
            const auto before = clock.waits_begun();
            if (clock.advance(step) > 0) {
                ASSERT_TRUE(clock.await_waits_begun(before, 10s));
            }
        }
    }
    std::vector<milliseconds> started() {
        std::lock_guard g(mutex);
        return calls;
    }
};

TEST_F(SupervisorTest, BacksOffSpacesIdentifiesAndStaysBlockedUntilAReconnect) {
    publish(std::make_shared<ChatSession>("token-0123456789abcdef"), ChatSessionStatus::signed_in);
    script = {{OutcomeKind::heartbeat_timeout, {}}, {OutcomeKind::heartbeat_timeout, {}}, {OutcomeKind::closed, 4011}};
    start();
    run_for(12s, 100ms);
    // 1 s backoff stretched to the 5.5 s IDENTIFY spacing; then 2 s, stretched again.
    EXPECT_EQ(started(), (std::vector<milliseconds>{0ms, 5500ms, 11000ms}));
    run_for(2h, 60s);
    EXPECT_EQ(started().size(), 3u);
    {
        std::lock_guard g(host->mutex);
        EXPECT_EQ(host->states, (std::vector<std::string>{"reconnecting", "outdated"}));
        EXPECT_EQ(host->outdated_marks, 1);
    }
    script = {{OutcomeKind::session_changed, {}}};
    then_settle([&] { shared->outbound->try_send(OutboundCommand::reconnect()); });
    EXPECT_EQ(started().size(), 4u);
}

TEST_F(SupervisorTest, WithoutASessionShowsItsStatusAndDoesNotConnect) {
    publish(nullptr, ChatSessionStatus::signed_out);
    start();
    run_for(10s, 1s);
    EXPECT_TRUE(started().empty());
    {
        std::lock_guard g(host->mutex);
        EXPECT_EQ(host->states, (std::vector<std::string>{"signed_out"}));
    }
    script = {{OutcomeKind::session_changed, {}}};
    then_settle([&] { publish(std::make_shared<ChatSession>("token-0123456789abcdef"), ChatSessionStatus::signed_in); });
    EXPECT_EQ(started().size(), 1u);
}

}  // namespace
}  // namespace korvi::chat
