/*
 * Drives the handler for received gateway texts and checks the payloads the launcher sends about
 * itself. A text goes in together with the shared record, the resume state and the progress of the
 * current connection; the handler updates all three, informs the host and returns the action for
 * the connection loop. Progress belongs to a single connection, while the shared record and resume
 * state outlive it, and the READY test relies on that difference. The expected frames are compared
 * as complete text.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "chat/gateway_frames.hpp"
#include "chat/gateway_session_frames.hpp"
#include "config/app_config.hpp"

namespace korvi::chat {
namespace {

using namespace std::chrono_literals;
using base::Json;

// Also appears inside a received frame below, to show that an event repeating the token is held
// back from the host.
constexpr std::string_view token = "tok_abcdefghijklmnop";

struct RecordingHost : ChatHost {
    std::vector<std::string> seen;  // on_event names with their payload
    int refreshes = 0;
    std::vector<std::string> states;
    void emit_chat_event(const Json&) override {}
    void emit_chat_state(ChatConnectionState s) override { states.emplace_back(connection_state_name(s)); }
    // Records the payload as the host gets it, so fields removed on the way are visibly absent.
    void on_event(std::string_view name, const Json& d) override { seen.push_back(std::string(name) + " " + d.dump()); }
    void spawn_resign_in(std::uint64_t) override {}
    void mark_onboarding_required() override {}
    void mark_client_outdated() override {}
    void refresh_after_reconnect() override { ++refreshes; }
    void save_chat_status(std::string_view) override {}
};

// One launcher's state with a fixed time. Calling receive repeatedly plays several frames on the
// same connection, and resetting progress stands for a new one.
struct Connection {
    std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
    GatewayShared shared{host, std::nullopt};
    ResumeState resume;
    ConnectionProgress progress;
    MonoTime now = MonoTime{} + 1h;
    ReceivedAction receive(std::string_view text) {
        return handle_received_text(shared, resume, progress, token, text, now);
    }
};

TEST(GatewayReceived, TokenFramesAndRefusedFramesOnlyKeepTheirSequence) {
    Connection c;
    c.resume.last_seq = 40;
    c.receive(R"({"op":0,"t":"MESSAGE_CREATE","s":12,"d":{}})");
    // Sequence 12 is behind 40 and does not move it back, yet the event itself still reaches the
    // host, as the list below shows.
    EXPECT_EQ(c.resume.last_seq, 40u);
    c.receive(R"({"op":0,"t":"UNKNOWN","s":42,"d":{}})");
    // The name is refused, but its sequence must count; otherwise a resume would ask for this
    // event again.
    EXPECT_EQ(c.resume.last_seq, 42u);
    c.receive(R"({"op":0,"t":"MESSAGE_CREATE","s":43,"d":{"content":"tok_abcdefghijklmnop"}})");
    EXPECT_EQ(c.resume.last_seq, 43u);
    EXPECT_EQ(c.host->seen, (std::vector<std::string>{"MESSAGE_CREATE {}"}));
    EXPECT_EQ(c.receive(R"({"op":10,"d":{}})").kind, ReceivedAction::Kind::go_on);  // a second HELLO
}

// READY replaces whatever session was stored: if the new id is empty, contains a space or is not a
// string, the old one is cleared and not kept.
TEST(GatewayReceived, ReadyKeepsAUsableSessionIdAndResendsTheSubscription) {
    struct Case {
        const char* id;
        bool kept;
    };
    const Case cases[] = {{R"("abc")", true}, {R"("")", false}, {R"("a b")", false}, {"12", false}};
    for (const auto& k : cases) {
        Connection c;
        c.resume.session_id = "old";
        c.receive(std::string(R"({"op":0,"t":"READY","s":1,"d":{"session_id":)") + k.id + "}}");
        EXPECT_EQ(c.resume.session_id.has_value(), k.kept) << k.id;
    }

    Connection c;
    c.shared.subscription = Json{{"channel_ids", {"5"}}};
    auto action = c.receive(R"({"op":0,"t":"READY","s":1,"d":{"session_id":"abc","password":"x"}})");
    // A subscription made earlier is handed back for sending, since a new session knows nothing of
    // it.
    ASSERT_TRUE(action.subscribe);
    EXPECT_EQ(action.subscribe->dump(), R"({"channel_ids":["5"]})");
    EXPECT_TRUE(c.progress.ready);
    EXPECT_TRUE(c.shared.connected);
    EXPECT_EQ(c.resume.ready_at, c.now);
    // The password field is gone both here and in the stored payload further down.
    EXPECT_EQ(c.host->seen, (std::vector<std::string>{R"(READY {"session_id":"abc"})"}));
    EXPECT_EQ(c.host->refreshes, 0);  // the first READY of the process
    ASSERT_TRUE(c.shared.ready_payload);
    EXPECT_EQ(c.shared.ready_payload->dump(), R"({"d":{"session_id":"abc"},"t":"READY"})");

    c.receive(R"({"op":0,"t":"MESSAGE_CREATE","s":2,"d":{}})");
    // Plays a new connection: its progress starts from nothing while the shared record and the
    // resume state carry on.
    c.progress = {};
    c.receive(R"({"op":0,"t":"RESUMED","s":3,"d":{}})");
    // After the first READY, coming back by RESUMED or by another READY makes the host refresh
    // once each time.
    EXPECT_EQ(c.host->refreshes, 1);
    EXPECT_EQ(c.shared.events.size(), 2u);  // the earlier READY stays, RESUMED appended
    c.receive(R"({"op":0,"t":"READY","s":1,"d":{}})");
    EXPECT_EQ(c.host->refreshes, 2);
    // Three frames reported readiness, but the state did not change in between, so it was
    // announced once.
    EXPECT_EQ(c.host->states, (std::vector<std::string>{"ready"}));
}

TEST(GatewayReceived, AcknowledgementsReconnectAndInvalidSession) {
    Connection c;
    c.progress.missed_heartbeats = 2;
    c.receive(R"({"op":11})");
    // One acknowledgement clears all the missed heartbeats, not just one of them.
    EXPECT_EQ(c.progress.missed_heartbeats, 0u);
    EXPECT_EQ(c.receive(R"({"op":7})").kind, ReceivedAction::Kind::server_reconnect);
    c.resume.session_id = "abc";
    c.resume.last_seq = 9;
    EXPECT_EQ(c.receive(R"({"op":9,"d":false})").kind, ReceivedAction::Kind::invalid_session);
    // Both halves of the resume point go together, so the next connection has to identify afresh.
    EXPECT_FALSE(c.resume.session_id);
    EXPECT_FALSE(c.resume.last_seq);
}

TEST(GatewayOwnFrames, IdentifyResumeAndHeartbeat) {
    // The version is taken from the configuration, so a release does not break this test, while
    // the remaining fields are spelled out in full.
    EXPECT_EQ(encode_frame(2, identify_payload(token, Json{{"status", "online"}}, false)),
              std::string(R"({"d":{"capabilities":{"calls":true,"screen":false,"video":true},)"
                          R"("client":{"name":"korvi-launcher","os":"linux","version":")") +
                  std::string(config::app_version) +
                  R"("},"presence":{"status":"online"},"token":"tok_abcdefghijklmnop"},"op":2})");
    ResumeState r;
    // Before any sequence has been seen, "s" is sent as null and not left out.
    EXPECT_EQ(encode_frame(1, heartbeat_payload(r)), R"({"d":{"s":null},"op":1})");
    r.last_seq = 42;
    r.session_id = "abc";
    EXPECT_EQ(encode_frame(1, heartbeat_payload(r)), R"({"d":{"s":42},"op":1})");
    EXPECT_EQ(encode_frame(6, resume_payload(r, token)),
              R"({"d":{"s":42,"session_id":"abc","token":"tok_abcdefghijklmnop"},"op":6})");
}

}  // namespace
}  // namespace korvi::chat
