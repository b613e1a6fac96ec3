// One gateway connection against the stand-in, in process, on a clock ten times faster: how each way
// of ending becomes its outcome, what the client sends on the way, and what it keeps of the resume
// data. (The supervisor's answers to these outcomes are tested on their own.)

#include <gtest/gtest.h>

#include <future>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <nlohmann/json.hpp>

#include "base/async.hpp"
#include "base/clock.hpp"
#include "chat/gateway_connection.hpp"
#include "fakes/gateway_stand_in.hpp"
#include "fakes/test_support.hpp"

namespace korvi::chat {
namespace {

using nlohmann::json;
using testing::GatewayStandIn;
using namespace std::chrono_literals;

constexpr const char* token = "connection_token_0123456789";

json dispatch(const char* name, int seq, json d) { return {{"op", 0}, {"t", name}, {"s", seq}, {"d", std::move(d)}}; }

struct ConnectionTest : ::testing::Test {
    GatewayStandIn gateway;
    base::Runtime runtime{2, 1};
    std::shared_ptr<GatewayShared> shared = std::make_shared<GatewayShared>(nullptr, std::nullopt);
    base::Watch<ChatSessionValue> sessions{
        ChatSessionValue{7, std::make_shared<ChatSession>(token), ChatSessionStatus::signed_in}};
    ResumeState resume;

    void SetUp() override {
        base::set_time_scale(10);
        resume.session_identity = 7;
    }
    void TearDown() override {
        runtime.stop();
        base::set_time_scale(1);
    }
    GatewayNetwork network() { return {gateway.connect_map(), gateway.ca_file().string(), {}, true}; }
    std::future<ConnectionOutcome> start(GatewayNetwork net) {
        return boost::asio::co_spawn(runtime.executor(),
                                     run_chat_gateway(*shared, chat_gateway_endpoint(), net, sessions.get().session,
                                                      sessions.version(), resume, sessions, [] { return 0.5; }),
                                     boost::asio::use_future);
    }
    ConnectionOutcome run(GatewayStandIn::Script script) {
        gateway.script({std::move(script)});
        auto done = start(network());
        EXPECT_EQ(done.wait_for(30s), std::future_status::ready);
        return done.get();
    }
    /// The close code the client sent on `connection`, once the stand-in has seen the connection end.
    std::optional<std::uint16_t> client_close(int connection) {
        gateway.wait_until([connection](const auto& log) {
            for (const auto& r : log)
                if (r.connection == connection && r.closed) return true;
            return false;
        }, 60s);
        for (const auto& r : gateway.received())
            if (r.connection == connection && r.closed) return r.close_code;
        return std::nullopt;
    }
};

::testing::AssertionResult same(const ConnectionOutcome& a, OutcomeKind kind,
                                std::optional<std::uint16_t> code = std::nullopt) {
    if (a.kind == kind && a.code == code) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "ended as kind " << static_cast<int>(a.kind) << " with code "
                                         << (a.code ? std::to_string(*a.code) : std::string("none"));
}

TEST_F(ConnectionTest, EndingsBeforeTheConversation) {
    GatewayStandIn::Script refused;
    refused.refuse_status = 426;
    EXPECT_TRUE(same(run(refused), OutcomeKind::handshake_failed, 426));

    GatewayNetwork nowhere = network();
    nowhere.connect.begin()->second = "127.0.0.1:1";
    auto closed_port = start(nowhere);
    ASSERT_EQ(closed_port.wait_for(30s), std::future_status::ready);
    EXPECT_TRUE(same(closed_port.get(), OutcomeKind::handshake_failed));

    GatewayStandIn::Script ping;
    ping.ping_first = true;
    EXPECT_TRUE(same(run(ping), OutcomeKind::closed));

    GatewayStandIn::Script silent;
    silent.hello = false;
    EXPECT_TRUE(same(run(silent), OutcomeKind::closed));

    GatewayStandIn::Script not_hello;
    not_hello.greeting = {json{{"op", 11}}};
    EXPECT_TRUE(same(run(not_hello), OutcomeKind::closed));
    EXPECT_EQ(client_close(gateway.connections()), std::optional<std::uint16_t>(4002));

    GatewayStandIn::Script closes;
    closes.close_after_hello = 4010;
    EXPECT_TRUE(same(run(closes), OutcomeKind::closed, 4010));
    EXPECT_EQ(gateway.frames_with_op(2).size(), 0u);
}

TEST_F(ConnectionTest, ServerEndingsAndWhatTheyLeaveOfTheResumeData) {
    GatewayStandIn::Script reconnect;
    reconnect.after_identify = {dispatch("READY", 5, {{"session_id", "abc"}}), json{{"op", 7}}};
    EXPECT_TRUE(same(run(reconnect), OutcomeKind::server_reconnect));
    EXPECT_EQ(client_close(gateway.connections()), std::optional<std::uint16_t>(4900));
    EXPECT_EQ(resume.session_id, std::optional<std::string>("abc"));
    EXPECT_EQ(resume.last_seq, std::optional<std::uint64_t>(5));
    EXPECT_TRUE(resume.had_ready);

    // A resume window of 0: the client identifies although it holds a session id and a sequence.
    resume.disconnected_at = base::clock().monotonic_now();
    GatewayStandIn::Script no_window;
    no_window.resume_window_ms = 0;
    no_window.after_identify = {dispatch("READY", 1, {{"session_id", std::string(129, 'x')}}), json{{"op", 9}}};
    EXPECT_TRUE(same(run(no_window), OutcomeKind::invalid_session));
    EXPECT_EQ(gateway.frames_with_op(2).size(), 2u);
    EXPECT_EQ(gateway.frames_with_op(6).size(), 0u);
    EXPECT_EQ(client_close(gateway.connections()), std::optional<std::uint16_t>(1000));
    EXPECT_FALSE(resume.session_id);
    EXPECT_FALSE(resume.last_seq);
}

// The server's close frame decides the outcome even when the server then drops TCP without ending TLS,
// so the client's own teardown fails: the code still reaches the supervisor, which blocks, signs in again
// or waits by it.
TEST_F(ConnectionTest, AServerCloseCodeHoldsWhenTlsEndsUncleanly) {
    for (std::uint16_t code : {4004, 4008, 4010, 4011, 4012}) {
        SCOPED_TRACE(code);
        GatewayStandIn::Script script;
        script.close_after_identify = code;
        script.drop_after_close = true;
        EXPECT_TRUE(same(run(script), OutcomeKind::closed, code));
    }
    GatewayStandIn::Script after_hello;
    after_hello.close_after_hello = 4011;
    after_hello.drop_after_close = true;
    EXPECT_TRUE(same(run(after_hello), OutcomeKind::closed, 4011));
}

TEST_F(ConnectionTest, SendsOnlyWhenReadyAndNeverAnOversizedFrame) {
    GatewayStandIn::Script script;
    script.greeting = {json{{"op", 10}, {"d", {{"heartbeat_interval", 60'000}}}}};
    gateway.script({script});
    // Queued before READY: discarded.
    shared->outbound->try_send(OutboundCommand::frame(4, {{"channel_id", "1"}}));
    auto done = start(network());
    ASSERT_TRUE(gateway.wait_until([](const auto& log) { return !log.empty(); }));
    // READY goes out only once the early frame has been taken (and dropped); sent sooner, the two would
    // race inside the connection.
    ASSERT_TRUE(testing::wait_for([&] { return shared->outbound->size() == 0; }));
    ASSERT_TRUE(gateway.send(dispatch("READY", 1, {{"session_id", "s"}})));
    // Wait until READY was taken in: the state shows it.
    ASSERT_TRUE(testing::wait_for([&] {
        std::lock_guard g(shared->lock);
        return shared->connected;
    }));
    shared->outbound->try_send(OutboundCommand::frame(4, {{"channel_id", std::string(16'400, '9')}}));
    shared->outbound->try_send(OutboundCommand::frame(4, {{"channel_id", "2"}}));
    ASSERT_TRUE(gateway.wait_until([](const auto& log) {
        for (const auto& r : log)
            if (r.frame.is_object() && r.frame.value("op", -1) == 4) return true;
        return false;
    }));
    shared->outbound->try_send(OutboundCommand::restart());
    ASSERT_EQ(done.wait_for(30s), std::future_status::ready);
    EXPECT_TRUE(same(done.get(), OutcomeKind::restart_requested));
    const auto typing = gateway.frames_with_op(4);
    ASSERT_EQ(typing.size(), 1u);
    EXPECT_EQ(typing[0].frame["d"], json({{"channel_id", "2"}}));
    EXPECT_EQ(client_close(1), std::optional<std::uint16_t>(1000));
}

TEST_F(ConnectionTest, AConnectionStillDeliveringOutlastsUnacknowledgedHeartbeats) {
    // The server never acknowledges a heartbeat but answers each of the first four with a dispatch: the
    // connection is alive and stays open. Once nothing comes any more, the next heartbeat is the last:
    // when the one after it is due, the connection ends with 4900. The stand-in answers as soon as it
    // reads a heartbeat, and a beat comes every five seconds of real time, so even a starved machine
    // delivers each answer before the next beat is due.
    GatewayStandIn::Script busy;
    busy.after_identify = {dispatch("READY", 1, {{"session_id", "busy"}})};
    busy.ack_heartbeats = false;
    busy.heartbeat_interval_ms = 50'000;
    for (int seq = 2; seq <= 5; ++seq)
        busy.heartbeat_answers.push_back(dispatch("TYPING_START", seq, {{"channel_id", "42"}}));
    gateway.script({busy});
    auto done = start(network());
    ASSERT_EQ(done.wait_for(180s), std::future_status::ready);
    EXPECT_TRUE(same(done.get(), OutcomeKind::heartbeat_timeout));
    EXPECT_EQ(client_close(1), std::optional<std::uint16_t>(4900));
    EXPECT_EQ(gateway.frames_with_op(1).size(), 5u) << "four answered heartbeats, then one unanswered";
}

TEST_F(ConnectionTest, ALostSessionEndsTheConnection) {
    GatewayStandIn::Script script;
    script.after_identify = {dispatch("READY", 1, {})};
    gateway.script({script});
    auto done = start(network());
    ASSERT_TRUE(gateway.wait_until([](const auto& log) { return !log.empty(); }));
    sessions.modify([](ChatSessionValue& v) {
        v.status = ChatSessionStatus::signed_out;
        return true;
    });
    ASSERT_EQ(done.wait_for(30s), std::future_status::ready);
    EXPECT_TRUE(same(done.get(), OutcomeKind::session_changed));
    EXPECT_EQ(client_close(1), std::optional<std::uint16_t>(1000));
}

}  // namespace
}  // namespace korvi::chat
