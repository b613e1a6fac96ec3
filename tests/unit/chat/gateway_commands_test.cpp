/*
 * Runs the chat gateway's window commands against a test app and checks their answers, the events
 * posted to the window and the commands queued for the connection. The tests record events and set
 * the connection state by hand, so no server is involved. Events are stored as they are recorded;
 * a status call replays the store to the window, and from then on new events are also forwarded
 * live. Installing has to come before the shared record is fetched.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chat/chat_alert_context.hpp"
#include "chat/gateway_commands.hpp"
#include "chat/gateway_shared.hpp"
#include "fakes/test_app.hpp"

namespace korvi::chat {
namespace {

using base::Json;

// The record is taken after install, which creates it. The constructor uses EXPECT because ASSERT
// returns from the function and cannot be used in a constructor.
struct GatewayApp {
    testing::TestApp t;
    std::shared_ptr<GatewayShared> shared;
    GatewayApp() {
        EXPECT_TRUE(install_chat_gateway(*t.app));
        shared = gateway_record();
    }
    // The size is given by the caller, not measured from the payload.
    void event(const char* name, std::uint64_t size = 10) {
        record_event(*shared, name, Json{{"d", {{"n", name}}}, {"t", name}}, size);
    }
    std::vector<std::string> posted() const {  // "t" of each "korvichat:event", in order
        std::vector<std::string> out;
        for (const auto& e : t.events_named("korvichat:event")) out.push_back(e.payload.value("t", "?"));
        return out;
    }
};

TEST(GatewayReplay, StatusReplaysReadyAndEventsInOrderThenForwardsLive) {
    GatewayApp g;
    auto [ok, answer] = g.t.call_text("korvichat_status", Json::object());
    EXPECT_TRUE(ok);
    EXPECT_EQ(answer, R"({"state":"connecting","protocolVersion":1})");
    EXPECT_TRUE(g.posted().empty());
    EXPECT_EQ(g.t.events_named("korvichat:session").size(), 1u);

    g.event("READY");  // live from now on, and stored
    g.event("MESSAGE_CREATE");
    g.event("MESSAGE_UPDATE");
    EXPECT_EQ(g.posted(), (std::vector<std::string>{"READY", "MESSAGE_CREATE", "MESSAGE_UPDATE"}));

    set_connection_state(*g.shared, ChatConnectionState::ready);
    std::tie(ok, answer) = g.t.call_text("korvichat_status", Json::object());
    EXPECT_EQ(answer, R"({"state":"ready","protocolVersion":1})");
    g.event("MESSAGE_DELETE");
    // Replay does not empty the store: the second status posts the first three again, then the
    // live event follows, seven in all.
    EXPECT_EQ(g.posted(), (std::vector<std::string>{"READY", "MESSAGE_CREATE", "MESSAGE_UPDATE", "READY",
                                                    "MESSAGE_CREATE", "MESSAGE_UPDATE", "MESSAGE_DELETE"}));
}

TEST(GatewayReplay, OverflowReplaysNothingAndRestartsOnlyAConnectedGateway) {
    GatewayApp g;
    g.event("READY");
    // The bound is inclusive, so 2001 messages follow READY, enough to set the overflow flag.
    for (int i = 0; i <= 2000; ++i) g.event("MESSAGE_CREATE");
    ASSERT_TRUE(g.shared->overflowed);

    g.t.call("korvichat_status", Json::object());
    EXPECT_TRUE(g.posted().empty());
    EXPECT_EQ(g.shared->outbound->size(), 0u);  // not connected: the next IDENTIFY starts afresh

    // The overflow still stands, but with a connection up the status call now queues a restart to
    // get a fresh state.
    set_connected(*g.shared, true);
    g.t.call("korvichat_status", Json::object());
    auto command = g.shared->outbound->try_receive();
    ASSERT_TRUE(command);
    EXPECT_EQ(command->kind, OutboundCommand::Kind::restart);
}

TEST(GatewayCommands, SendFocusAndReconnectAnswerAtOnce) {
    GatewayApp g;
    auto [ok, answer] = g.t.call_text("korvichat_send", {{"op", 6}, {"d", Json::object()}});
    EXPECT_FALSE(ok);
    EXPECT_EQ(answer, R"({"kind":"invalid","message":"That message cannot be sent from the launcher window"})");
    std::tie(ok, answer) = g.t.call_text("korvichat_send", {{"op", 4}, {"d", {{"channel_id", "12"}}}});
    EXPECT_TRUE(ok);
    EXPECT_EQ(answer, "null");  // not connected: dropped without an error
    EXPECT_EQ(g.shared->outbound->size(), 0u);

    std::tie(ok, answer) = g.t.call_text("korvichat_focus", {{"channelId", "abc"}});
    EXPECT_EQ(answer, R"({"kind":"invalid","message":"Bad channel"})");
    g.t.call("korvichat_focus", {{"channelId", "42"}});
    EXPECT_EQ(focused_channel(), "42");
    // Leaving out channelId clears the focus.
    g.t.call("korvichat_focus", Json::object());
    EXPECT_EQ(focused_channel(), std::nullopt);

    // Unlike a send, a reconnect is queued even while not connected.
    std::tie(ok, answer) = g.t.call_text("korvichat_reconnect", Json::object());
    EXPECT_TRUE(ok);
    auto command = g.shared->outbound->try_receive();
    ASSERT_TRUE(command);
    EXPECT_EQ(command->kind, OutboundCommand::Kind::reconnect);
}

TEST(GatewayCommands, WithoutAGatewayStatusAnswersConnecting) {
    testing::TestApp t;
    auto [ok, answer] = t.call_text("korvichat_status", Json::object());
    EXPECT_EQ(answer, R"({"state":"connecting","protocolVersion":1})");
    EXPECT_EQ(t.events_named("korvichat:event").size(), 0u);
}

TEST(GatewayCommands, SavedStatusSeedsTheRecord) {
    testing::TestApp t;
    // The file has to exist before install, which reads the saved status into the record.
    t.write_file("korvichat.json", R"({"status":"dnd"})");
    ASSERT_TRUE(install_chat_gateway(*t.app));
    EXPECT_FALSE(install_chat_gateway(*t.app));  // set once
    EXPECT_EQ(gateway_record()->status, "dnd");
}

}  // namespace
}  // namespace korvi::chat
