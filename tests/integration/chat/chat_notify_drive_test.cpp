// Chat notifications from the outside: korvi-drive --notifications --keyring with a saved chat session
// and a backend session, the gateway stand-in pushing READY, NOTIFY and CALL_RING and answering the
// chat REST calls on the same host, the account-portal stand-in serving the friends lists, and the
// recording notification server on the runner's session bus (where the keyring lives). One run shows
// the "while you were away" summary once, a chat toast, the call toast answered with a join that keeps
// its secret, and the one friends import body.

#if KORVI_HAVE_NOTIFIER

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/drive_process.hpp"
#include "fakes/gateway_stand_in.hpp"
#include "fakes/portal_stand_in.hpp"
#include "fakes/test_keyring.hpp"
#include "fakes/test_support.hpp"
#include "stand_in/notification_server.hpp"

namespace {

using korvi::testing::DriveProcess;
using korvi::testing::GatewayStandIn;
using korvi::testing::LoggedRequest;
using korvi::testing::PortalStandIn;
using korvi::testing::RecordingNotificationServer;
using korvi::testing::ScriptedAnswer;
using nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* notify_chat_token = "chat_notify_chat_token_0123456789";
constexpr const char* backend_token = "chat_notify_en_token_0123456789";

std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

json dm(std::string id, int last_type, std::string last_id) {
    return {{"id", std::move(id)}, {"last_message", {{"type", last_type}, {"id", std::move(last_id)}}}};
}
json read_state(std::string channel, std::string last_read, int unread, int mentions) {
    return {{"channel_id", std::move(channel)},
            {"last_read_id", std::move(last_read)},
            {"unread_count", unread},
            {"mention_count", mentions}};
}

TEST(ChatNotifyDrive, SummaryOnceChatToastCallAnsweredAndFriendsImported) {
    if (!korvi::testing::test_keyring_ready())
        GTEST_SKIP() << "needs the test runner's keyring (tools/test.sh)";
    korvi::testing::SavedSessions keyring(notify_chat_token, backend_token);
    ASSERT_TRUE(keyring.ok);
    RecordingNotificationServer server;
    ASSERT_TRUE(server.ok()) << "another notification server holds the name on the runner's bus";

    // The backend's friends lists for region en; its notification stream stays silent.
    PortalStandIn portal;
    portal.answer_json("GET", "/api/friends", {{"friends", json::array({{{"id", 3}}, {{"id", 1}}, {{"id", 3}}})}});
    portal.answer_json("GET", "/api/friends/pending", {{"pending", json::array({{{"id", 9}}, {{"id", "9"}}})}});
    portal.answer_json("GET", "/api/friends/outgoing", {{"outgoing", json::array({{{"id", 0}}})}});
    portal.answer_json("GET", "/api/friends/blocked", {{"blocked", json::array({{{"id", 4294967295LL}}})}});
    portal.server().route("GET", "/api/launcher/notifications/stream", [](const LoggedRequest&) {
        ScriptedAnswer silent;
        silent.never_answer = true;
        return silent;
    });

    GatewayStandIn gateway;
    const json ready = {{"session_id", "sess-1"},
                        {"user", {{"id", "42"}}},
                        {"links", json::array({{{"region", "en"}}})},
                        {"dms", json::array({dm("10", 4, "500")})},
                        {"read_states", json::array({read_state("10", "400", 3, 0), read_state("20", "1", 9, 2)})}};
    GatewayStandIn::Script script;
    script.after_identify = {
        GatewayStandIn::dispatch("READY", 1, ready),
        GatewayStandIn::dispatch("NOTIFY", 2,
                                 {{"kind", "dm"},
                                  {"channel_id", "77"},
                                  {"message_id", "5"},
                                  {"from", {{"display_name", "Ana"}}},
                                  {"preview", "see you at the docks"}}),
        GatewayStandIn::dispatch(
            "CALL_RING", 3,
            {{"call", {{"id", "900"}, {"channel_id", "77"}}}, {"from", {{"display_name", "Ana"}}}, {"video", false}}),
    };
    gateway.script({script});
    gateway.serve_rest([](const LoggedRequest& r) {
        if (r.method == "POST" && r.path == "/v1/calls/900/accept")
            return ScriptedAnswer::json(R"({"room":"r1","token":"livekit-secret","url":"wss://x"})");
        if (r.method == "POST" && r.path == "/v1/relationships/import")
            return ScriptedAnswer::json(R"({"ok":true})");
        return ScriptedAnswer::json(R"({"error":{"code":"not_scripted","message":"Not scripted"}})", 404);
    });

    korvi::testing::TmpDir work;
    const auto bundle = work / "stand-in-cas.pem";
    std::ofstream(bundle) << read_file(gateway.ca_file()) << read_file(portal.server().ca_file());
    std::filesystem::create_directories(work / "data");
    std::vector<std::string> args = {"--keyring", "--notifications", "--data-dir",   (work / "data").string(),
                                     "--ca",      bundle.string(),   "--time-scale", "5"};
    auto connects = gateway.connect_map();
    for (const auto& [from, to] : portal.server().connect_map())
        connects[from] = to;
    for (const auto& [from, to] : connects) {
        args.push_back("--connect");
        args.push_back(from + "=" + to);
    }
    DriveProcess drive(args);
    json status = drive.call("korvichat_status", json::object());
    ASSERT_TRUE(status.contains("ok")) << status;

    // The summary, the chat toast and the call toast, in the order of their events. Only chat toasts
    // count: the runner's bus is shared with other tests.
    auto chat_toasts = [&] {
        std::vector<RecordingNotificationServer::Call> out;
        for (const auto& n : server.notifies())
            if (n.app_name == "Korvi Chat")
                out.push_back(n);
        return out;
    };
    korvi::testing::wait_for([&] { return chat_toasts().size() >= 3; });
    auto shown = chat_toasts();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].summary, "Korvi Chat");
    EXPECT_EQ(shown[0].body, "While you were away: 1 missed call, 4 new messages");
    EXPECT_NE(shown[1].body.find("see you at the docks"), std::string::npos) << shown[1].body;
    const auto call = shown[2];
    EXPECT_EQ(call.summary, "Incoming call");
    EXPECT_EQ(call.body, "Ana");
    EXPECT_EQ(call.actions,
              (std::vector<std::string>{"default", "Open", "dvn-answer", "Answer", "dvn-decline", "Decline"}));

    // The friends import: one body, cleaned, sorted and in ascending keys.
    auto imported = [&] {
        std::vector<LoggedRequest> out;
        for (const auto& r : gateway.rest_requests())
            if (r.path == "/v1/relationships/import")
                out.push_back(r);
        return out;
    };
    korvi::testing::wait_for([&] { return !imported().empty(); });
    auto sent = imported();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body,
              R"({"blocked":[4294967295],"friends":[1,3],"pending_in":[9],"pending_out":[],"region":"en"})");
    EXPECT_EQ(sent[0].headers["authorization"], std::string("Bearer ") + notify_chat_token);
    for (const auto& r : portal.requests_to("/api/friends"))
        EXPECT_EQ(PortalStandIn::bearer_of(r), std::string(backend_token));

    // The call toast answered: the join reaches the interface without its token.
    server.invoke_action(call.id, "dvn-answer");
    std::vector<json> lines = drive.events;
    json action;
    for (int i = 0; i < 200 && action.is_null(); ++i) {
        for (const auto& l : lines)
            if (l.value("event", "") == "korvichat:call_action")
                action = l["payload"];
        if (action.is_null())
            if (auto line = drive.next_line(60s))
                lines.push_back(*line);
    }
    EXPECT_EQ(
        action,
        json::parse(
            R"({"callId":"900","action":"answer","ok":true,"video":false,"join":{"room":"r1","url":"wss://x"}})"));
    bool closed = false;
    for (const auto& c : server.calls())
        closed = closed || (c.method == "CloseNotification" && c.id == call.id);
    EXPECT_TRUE(closed) << "the ringing toast goes first";

    // A second READY on the live connection never shows the summary again. The connection handles its
    // dispatches in order, each toast shown before the next is read: once the toast of a message sent
    // after the READY shows, the READY has had its turn.
    ASSERT_TRUE(gateway.send(GatewayStandIn::dispatch("READY", 4, ready)));
    ASSERT_TRUE(gateway.send(GatewayStandIn::dispatch("NOTIFY", 5,
                                                      {{"kind", "dm"},
                                                       {"channel_id", "78"},
                                                       {"message_id", "6"},
                                                       {"from", {{"display_name", "Ana"}}},
                                                       {"preview", "one more thing"}})));
    ASSERT_TRUE(korvi::testing::wait_for([&] {
        for (const auto& n : chat_toasts())
            if (n.body.find("one more thing") != std::string::npos)
                return true;
        return false;
    })) << "the message after the second READY never showed";
    int summaries = 0;
    for (const auto& n : chat_toasts())
        summaries += n.body.rfind("While you were away", 0) == 0 ? 1 : 0;
    EXPECT_EQ(summaries, 1);
    for (const auto& l : lines)
        EXPECT_EQ(l.dump().find("livekit-secret"), std::string::npos) << l.dump();
    EXPECT_EQ(drive.finish(), 0);
}

}  // namespace

#endif
