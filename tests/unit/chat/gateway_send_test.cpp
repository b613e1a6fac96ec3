/*
 * Tests the path a message from the launcher window takes to the gateway queue. First the pure
 * check either accepts the payload or names the sentence to show. Then korvichat_send applies the
 * rate limits, updates the shared record and queues a frame. The send tests pass their own times
 * and afterwards drain the queue, so a frame that was quietly dropped shows up as missing from the
 * list. A frame held back by a limit or by a lost connection is not reported as an error.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "chat/gateway_send.hpp"

namespace korvi::chat {
namespace {

using namespace std::chrono_literals;
using base::Json;

// Turns an empty result into "ok", so accepted and refused payloads fit in one table. The text d
// has to be valid JSON, because the check receives an already parsed value.
std::string checked(int op, const char* d) {
    const auto failure = check_gateway_send(static_cast<std::uint8_t>(op), Json::parse(d));
    return failure ? std::string(*failure) : "ok";
}

// Builds a quality report in which just the loss and the screen byte count vary. Both arguments
// are pasted in as raw JSON, so a caller can pass a quoted string or 1.0 to test the type rules.
const char* voice(const char* loss, const char* screen) {
    // Static so that the returned pointer outlives the call, but the next call overwrites it.
    // Callers must copy or parse the text before calling again; the table does so by storing a
    // std::string.
    static std::string text;
    text = std::string(R"({"join_id":"abcdefghijklmnopqrstu_","grade":"fair","rtt_ms":20,"loss_pct":)") + loss +
           R"(,"jitter_ms":1.5,"out_kbps":100,"in_kbps":100,"bytes_in":{"audio":0,"camera":0,"screen":)" + screen +
           "}}";
    return text.c_str();
}

// Where a payload has several faults, the expected sentence fixes the order of the checks. A short
// join_id is reported although the other numbers are missing as well, and a numeric space_id is
// reported before the range is looked at.
TEST(GatewaySendChecks, EachFrameGetsItsFirstFailingSentence) {
    struct Case {
        int op;
        std::string d;
        const char* expect;
    };
    // Member ranges include both ends: [0,199] asks for 200 rows and passes, [0,200] asks for 201
    // and is too wide, and a reversed range gets the same sentence. Ids are strings of digits, and
    // one too large for 64 bits is a bad channel. Loss may be fractional, but a byte count must be
    // written as an integer, so 1.0 is refused.
    const Case cases[] = {
        {6, "{}", "That message cannot be sent from the launcher window"},
        {1, "{}", "That message cannot be sent from the launcher window"},
        {3, "[]", "The message must be an object"},
        {3, R"({"status":"online"})", "ok"},
        {3, R"({"status":"away"})", "Unknown status"},
        {3, R"({"status":"online","mood":1})", "That message has a field the launcher does not send"},
        {3, R"({"status":"dnd","activity":{"kind":"playing"}})", "Unknown activity"},
        {3, R"({"status":"dnd","activity":null})", "ok"},
        {4, R"({"channel_id":"123"})", "ok"},
        {4, R"({"channel_id":"123","x":1})", "That message has a field the launcher does not send"},
        {4, R"({"channel_id":123})", "Bad channel"},
        {4, R"({"channel_id":"99999999999999999999"})", "Bad channel"},
        {5, R"({})", "The channel list is missing"},
        {5, R"({"channel_ids":["1","1"]})", "Up to three channels"},
        {5, R"({"channel_ids":["1","x"]})", "Up to three channels"},
        {5, R"({"channel_ids":["1","2","3","4"]})", "Up to three channels"},
        {5, R"({"channel_ids":["1","2","3"],"member_list":null})", "ok"},
        {5, R"({"channel_ids":[],"member_list":[]})", "The member list request is not an object"},
        {5, R"({"channel_ids":[],"member_list":{"space_id":5,"range":[0,1]}})", "Bad space"},
        {5, R"({"channel_ids":[],"member_list":{"space_id":"5"}})", "The member range is missing"},
        {5, R"({"channel_ids":[],"member_list":{"space_id":"5","range":[0,199]}})", "ok"},
        {5, R"({"channel_ids":[],"member_list":{"space_id":"5","range":[0,200]}})", "The member range is too wide"},
        {5, R"({"channel_ids":[],"member_list":{"space_id":"5","range":[100,50]}})", "The member range is too wide"},
        {5, R"({"channel_ids":[],"member_list":{"space_id":"5","range":[0,100001]}})", "The member range is too wide"},
        {5, R"({"channel_ids":[],"member_list":{"space_id":"5","range":[1.5,2]}})", "The member range is two numbers"},
        {5, R"({"channel_ids":[],"member_list":{"space_id":"5","range":[1,2,3]}})", "The member range is two numbers"},
        {5, R"({"channel_ids":[],"member_list":{"space_id":"5","range":[1,2],"x":0}})",
         "That message has a field the launcher does not send"},
        {8, voice("100.0", "10000000000000"), "ok"},
        {8, voice("-0.0", "0"), "ok"},
        {8, voice("100.5", "0"), "A number is missing or out of range"},
        {8, voice("-1", "0"), "A number is missing or out of range"},
        {8, voice("\"1\"", "0"), "A number is missing or out of range"},
        {8, voice("1", "10000000000001"), "A byte count is missing or out of range"},
        {8, voice("1", "1.0"), "A byte count is missing or out of range"},
        {8, R"({"join_id":"short","grade":"good"})", "Bad join"},
        {8, R"({"join_id":"abcdefghijklmnopqrstu_","grade":"great"})", "Bad quality grade"},
        {3, R"({"status":"online","activity":{"kind":"in_call"}})", "ok"},
    };
    for (const auto& c : cases) EXPECT_EQ(checked(c.op, c.d.c_str()), c.expect) << c.op << " " << c.d;

}

// Ignores all callbacks except the saving of a status, the one host call these tests look at.
struct SilentHost : ChatHost {
    std::vector<std::string> saved;
    void emit_chat_event(const Json&) override {}
    void emit_chat_state(ChatConnectionState) override {}
    void on_event(std::string_view, const Json&) override {}
    void spawn_resign_in(std::uint64_t) override {}
    void mark_onboarding_required() override {}
    void mark_client_outdated() override {}
    void refresh_after_reconnect() override {}
    void save_chat_status(std::string_view s) override { saved.emplace_back(s); }
};

struct SendFixture {
    // Declared before shared, which is built from it; members are initialised in the order of
    // declaration. The fixture's own pointer lets a test read what was saved.
    std::shared_ptr<SilentHost> host = std::make_shared<SilentHost>();
    GatewayShared shared{host, std::nullopt};
    MonoTime t0 = MonoTime{} + 1h;
    // Empties the queue, so a second call returns just the frames queued since the first.
    std::vector<std::string> sent() {
        std::vector<std::string> out;
        while (auto c = shared.outbound->try_receive()) out.push_back(std::to_string(c->op) + " " + c->d.dump());
        return out;
    }
    // Expects no error text, which holds for dropped frames too; whether a frame really went out
    // has to be read from sent().
    void send(int op, const char* d, MonoTime at) {
        EXPECT_EQ(korvichat_send(&shared, static_cast<std::uint8_t>(op), Json::parse(d), at), std::nullopt) << d;
    }
};

TEST(GatewaySend, TypingIsSpacedPerChannel) {
    SendFixture f;
    set_connected(f.shared, true);
    f.send(4, R"({"channel_id":"7"})", f.t0);
    // Dropped, since 7.9 s is less than the 8 s spacing. It does not restart the wait either: the
    // send at 8.0 s passes, measured from the first one.
    f.send(4, R"({"channel_id":"7"})", f.t0 + 7900ms);
    // Another channel has a spacing of its own, so it passes at the same moment.
    f.send(4, R"({"channel_id":"8"})", f.t0 + 7900ms);
    f.send(4, R"({"channel_id":"7"})", f.t0 + 8000ms);
    EXPECT_EQ(f.sent(), (std::vector<std::string>{R"(4 {"channel_id":"7"})", R"(4 {"channel_id":"8"})",
                                                  R"(4 {"channel_id":"7"})"}));
}

TEST(GatewaySend, SubscriptionIsKeptWhileDisconnectedAndVoiceIsLimited) {
    SendFixture f;
    f.send(5, R"({"channel_ids":["1"]})", f.t0);
    EXPECT_TRUE(f.sent().empty());
    // While disconnected the request is not queued but remembered, ready to be sent once a
    // connection is up.
    EXPECT_EQ(f.shared.subscription->dump(), R"({"channel_ids":["1"]})");
    // A frame that could not go out must not use up any of the general allowance.
    EXPECT_TRUE(f.shared.limit_all.times.empty());

    set_connected(f.shared, true);
    f.send(8, voice("1", "0"), f.t0);
    f.send(8, voice("2", "0"), f.t0 + 4400ms);
    f.send(8, voice("3", "0"), f.t0 + 4500ms);
    const auto sent = f.sent();
    ASSERT_EQ(sent.size(), 2u);
    // The second of the two frames carries the third report's loss, so the report at 4.4 s was
    // discarded and not held back for later.
    EXPECT_NE(sent[1].find(R"("loss_pct":3)"), std::string::npos);
}

TEST(GatewaySend, PresenceUpdatesTheInputsAndSendsTheComputedPresence) {
    SendFixture f;
    set_connected(f.shared, true);
    f.send(3, R"({"status":"online","activity":{"kind":"in_call"}})", f.t0);
    f.send(3, R"({"status":"dnd"})", f.t0 + 1s);  // clears the activity
    // What goes out is the presence computed from the stored inputs, not the payload as received;
    // hence the sorted keys.
    EXPECT_EQ(f.sent(), (std::vector<std::string>{R"(3 {"activity":{"kind":"in_call"},"status":"online"})",
                                                  R"(3 {"status":"dnd"})"}));
    // Marks the status as the player's own choice, which a later READY must respect.
    EXPECT_TRUE(f.shared.status_chosen);
    EXPECT_EQ(f.host->saved, (std::vector<std::string>{"online", "dnd"}));
    // Without a gateway record the checks still apply and nothing else happens.
    EXPECT_EQ(korvichat_send(nullptr, 3, Json::parse(R"({"status":"dnd"})"), f.t0), std::nullopt);
    // The check runs before the missing record matters, so a bad status is still reported.
    EXPECT_EQ(korvichat_send(nullptr, 3, Json::parse(R"({"status":"x"})"), f.t0), texts::unknown_status);
}

}  // namespace
}  // namespace korvi::chat
