/*
 * Covers the state that the connection, the interface and the idle watcher share: the store of
 * events since READY, the connection state, the rate limiters, the outbound queue and the presence
 * computed from several inputs. Events are kept so that an interface which starts listening late
 * can catch up, and the store is emptied as a whole once it passes a bound. Presence goes out as a
 * frame when its computed value differs from the last one sent and the limiters agree. A recording
 * host and explicit times make all of this visible without a network.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "chat/gateway_presence.hpp"
#include "chat/gateway_shared.hpp"

namespace korvi::chat {
namespace {

using namespace std::chrono_literals;
using base::Json;

// A host that writes down what the gateway asked of it.
class SharedRecordingHost : public ChatHost {
public:
    std::vector<std::string> events;  // the "t" of each emitted event object
    std::vector<std::string> states;
    std::vector<std::string> saved_statuses;
    // The "?" keeps an event without a "t" visible in the list.
    void emit_chat_event(const Json& payload) override { events.push_back(payload.value("t", "?")); }
    void emit_chat_state(ChatConnectionState s) override { states.emplace_back(connection_state_name(s)); }
    void on_event(std::string_view, const Json&) override {}
    void spawn_resign_in(std::uint64_t) override {}
    void mark_onboarding_required() override {}
    void mark_client_outdated() override {}
    void refresh_after_reconnect() override {}
    void save_chat_status(std::string_view status) override { saved_statuses.emplace_back(status); }
};

// Holds a shared record together with its host and a base time, so a test can read both sides of a
// call.
struct Gateway {
    std::shared_ptr<SharedRecordingHost> host = std::make_shared<SharedRecordingHost>();
    GatewayShared shared{host, std::nullopt};
    MonoTime t0 = MonoTime{} + 1h;

    // The size is a stated number, not the length of the payload, which lets the tests reach the
    // byte limit without building large frames.
    void event(const char* name, std::uint64_t size = 10) {
        record_event(shared, name, Json{{"d", Json::object()}, {"t", name}}, size);
    }
    // Reading takes the frames off the queue, so each check sees what was queued since the
    // previous one.
    std::vector<std::string> sent() {  // the queued frames, as op and payload text
        std::vector<std::string> out;
        while (auto c = shared.outbound->try_receive()) out.push_back(std::to_string(c->op) + " " + c->d.dump());
        return out;
    }
};

TEST(GatewayEventStore, KeepsReadyAndUpTo2000EventsThenGivesUpAsAWhole) {
    Gateway g;
    g.event("MESSAGE_CREATE");  // before any READY: never stored
    EXPECT_TRUE(g.shared.events.empty());
    g.event("READY", 100);
    // READY is held apart in ready_payload and takes none of the 2000 places, so all of these fit.
    for (int i = 0; i < 2000; ++i) g.event("MESSAGE_CREATE");
    EXPECT_EQ(g.shared.events.size(), 2000u);
    EXPECT_FALSE(g.shared.overflowed);
    // Event 2001 empties the list, since a history with a gap would mislead whoever replays it.
    // The READY payload stays, and later events are not stored until the next READY.
    g.event("MESSAGE_CREATE");
    EXPECT_TRUE(g.shared.overflowed);
    EXPECT_TRUE(g.shared.events.empty());
    EXPECT_TRUE(g.shared.ready_payload);
    g.event("MESSAGE_UPDATE");
    EXPECT_TRUE(g.shared.events.empty());
    g.event("READY", 100);  // a new READY starts afresh
    g.event("MESSAGE_UPDATE");
    EXPECT_EQ(g.shared.events.size(), 1u);
    EXPECT_FALSE(g.shared.overflowed);
    clear_event_queue(g.shared);
    EXPECT_FALSE(g.shared.ready_payload);
    EXPECT_TRUE(g.shared.events.empty());
    EXPECT_EQ(g.shared.buffered_bytes, 0u);
}

TEST(GatewayEventStore, ByteBoundCountsTheReadyFrame) {
    // 4,000,000 + 194,304 is 4,194,304 bytes, exactly 4 MiB, and still fits; one byte more
    // overflows.
    for (const auto& [extra, overflows] : {std::pair{194'304u, false}, std::pair{194'305u, true}}) {
        Gateway g;
        g.event("READY", 4'000'000);
        g.event("MESSAGE_CREATE", extra);
        EXPECT_EQ(g.shared.overflowed, overflows) << extra;
        EXPECT_EQ(g.shared.events.size(), overflows ? 0u : 1u) << extra;
    }
}

// Emitting and storing are independent: live_events decides the first and an earlier READY the
// second. The opening event meets neither condition and leaves no trace.
TEST(GatewayEventStore, LiveEventsAreEmittedStoredOrNot) {
    Gateway g;
    g.event("TYPING_START");
    EXPECT_TRUE(g.host->events.empty());
    g.shared.live_events = true;
    g.event("TYPING_START");  // no READY yet: emitted, not stored
    g.event("READY");
    g.event("MESSAGE_CREATE");
    EXPECT_EQ(g.host->events, (std::vector<std::string>{"TYPING_START", "READY", "MESSAGE_CREATE"}));
    EXPECT_EQ(g.shared.events.size(), 1u);
}

TEST(GatewayShared, StateEmitsOnlyChangesAndDisconnectForgetsPresence) {
    Gateway g;
    // A new record already stands at connecting, so this call changes nothing and is missing from
    // the expected list, as is the second ready.
    set_connection_state(g.shared, ChatConnectionState::connecting);
    set_connection_state(g.shared, ChatConnectionState::ready);
    set_connection_state(g.shared, ChatConnectionState::ready);
    set_connection_state(g.shared, ChatConnectionState::outdated);
    EXPECT_EQ(g.host->states, (std::vector<std::string>{"ready", "outdated"}));

    g.shared.last_presence = Json{{"status", "online"}};
    set_connected(g.shared, true);
    EXPECT_TRUE(g.shared.last_presence);
    set_connected(g.shared, false);
    // Presence belongs to a connection. If the last value survived, the next connection could take
    // an unsent presence for one already delivered.
    EXPECT_FALSE(g.shared.last_presence);
}

// "away" is not among the known statuses, so a saved value like that is dropped as if nothing had
// been saved.
TEST(GatewayShared, SavedStatusIsKeptOnlyWhenItIsAStatus) {
    EXPECT_EQ(GatewayShared(nullptr, "dnd").status, "dnd");
    EXPECT_FALSE(GatewayShared(nullptr, "away").status);
    EXPECT_FALSE(GatewayShared(nullptr, std::nullopt).status);
}

TEST(RateLimiter, SlidingWindowChargesOnlyAllowedAttempts) {
    // One attempt per 4.5 s; the braces stand for an empty list of earlier attempts.
    RateLimiter voice{{}, 4500ms, 1};
    const MonoTime start = MonoTime{} + 1h;
    EXPECT_TRUE(voice.try_acquire(start));
    EXPECT_FALSE(voice.try_acquire(start + 4400ms));
    // Passes exactly 4.5 s after the first, which also shows that the refused try at 4.4 s was not
    // recorded.
    EXPECT_TRUE(voice.try_acquire(start + 4500ms));
    EXPECT_FALSE(voice.try_acquire(start));  // an earlier time counts as no time passed

    RateLimiter presence{{}, 60s, 5};
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(presence.try_acquire(start + i * 1s));
    EXPECT_FALSE(presence.try_acquire(start + 59s));
    // The attempt at 0 s is now exactly 60 s old and leaves the window, making room. The five
    // times kept are 1, 2, 3, 4 and 60 s.
    EXPECT_TRUE(presence.try_acquire(start + 60s));
    EXPECT_EQ(presence.times.size(), 5u);
}

TEST(OutboundChannel, SendersNeverWaitAndThe65thIsDropped) {
    OutboundChannel channel;
    for (int i = 0; i < 64; ++i) EXPECT_TRUE(channel.try_send(OutboundCommand::frame(4, i)));
    // The channel holds 64 commands. When it is full even a reconnect request is refused, so
    // callers have to look at the result.
    EXPECT_FALSE(channel.try_send(OutboundCommand::reconnect()));
    EXPECT_EQ(channel.try_receive()->d, 0);
    channel.close();
    // One place is free after the receive above, so this refusal comes from closing and not from a
    // full channel.
    EXPECT_FALSE(channel.try_send(OutboundCommand::restart()));
}

// Idleness turns online into idle but leaves dnd alone. Hiding activity suppresses the detected
// game but not an activity set by the interface, and that one also takes precedence over the game.
TEST(ChatPresence, ValueFollowsStatusIdleGameAndActivity) {
    struct Case {
        const char* what;
        std::optional<std::string> status;
        bool idle;
        std::optional<std::string_view> game;
        bool show_activity;
        std::optional<Json> activity;
        const char* expect;
    };
    const Case cases[] = {
        {"idle player in vardel", "online", true, "vardel", true, std::nullopt,
         R"({"activity":{"game":"vardel","kind":"playing"},"status":"idle"})"},
        {"no status chosen", std::nullopt, false, std::nullopt, true, std::nullopt, R"({"status":"online"})"},
        {"dnd stays dnd", "dnd", true, std::nullopt, true, std::nullopt, R"({"status":"dnd"})"},
        {"game hidden", "online", false, "korvirp", false, std::nullopt, R"({"status":"online"})"},
        {"interface activity wins and is not hidden", "online", false, "korvirp", false,
         Json{{"kind", "in_call"}}, R"({"activity":{"kind":"in_call"},"status":"online"})"},
    };
    for (const auto& c : cases) {
        GatewayShared s(nullptr, c.status);
        s.idle = c.idle;
        s.game = c.game;
        s.show_activity = c.show_activity;
        s.activity = c.activity;
        EXPECT_EQ(presence_value(s).dump(), c.expect) << c.what;
    }
    EXPECT_EQ(game_word(base::Region::en), "korvirp");
    EXPECT_EQ(game_word(base::Region::vc), "voice");
}

TEST(ChatPresence, RefreshSendsChangesWithinFivePerMinute) {
    Gateway g;
    g.shared.status = "online";
    // A disconnected refresh must cost nothing, or changes made offline would use up the allowance
    // of the next connection.
    refresh_presence(g.shared, g.t0);  // not connected: nothing queued, nothing charged
    EXPECT_TRUE(g.sent().empty());
    EXPECT_TRUE(g.shared.limit_presence.times.empty());

    set_connected(g.shared, true);
    // Also records the value as the last presence sent, which is why the refresh right after it
    // finds no change.
    EXPECT_EQ(presence_for_identify(g.shared).dump(), R"({"status":"online"})");
    refresh_presence(g.shared, g.t0);  // same as IDENTIFY carried
    EXPECT_TRUE(g.sent().empty());

    // Neighbouring values all differ, so each step is a real change. "online" in fourth place
    // counts as well, because the comparison is with the last value sent, not with the one from
    // IDENTIFY.
    const char* statuses[] = {"dnd", "invisible", "idle", "online", "dnd", "invisible"};
    for (int i = 0; i < 6; ++i) {
        {
            std::lock_guard guard(g.shared.lock);
            g.shared.status = statuses[i];
        }
        refresh_presence(g.shared, g.t0 + i * 1s);
    }
    // The sixth change, to invisible at 5 s, is over the limit and missing here. It is not queued
    // for later; a further refresh has to pick it up.
    EXPECT_EQ(g.sent(), (std::vector<std::string>{R"(3 {"status":"dnd"})", R"(3 {"status":"invisible"})",
                                                  R"(3 {"status":"idle"})", R"(3 {"status":"online"})",
                                                  R"(3 {"status":"dnd"})"}));
    refresh_presence(g.shared, g.t0 + 59s);
    EXPECT_TRUE(g.sent().empty());
    refresh_presence(g.shared, g.t0 + 60s);  // the first change has left the window
    // The refused value was never recorded as sent, so this refresh still sees a difference and
    // delivers it.
    EXPECT_EQ(g.sent(), (std::vector<std::string>{R"(3 {"status":"invisible"})"}));
    EXPECT_EQ(g.shared.limit_all.times.size(), 5u);  // the refused sixth was never charged to it
}

TEST(ChatPresence, ReadyStatusIsKeptUnlessThePlayerChoseOneAndIsAlwaysSaved) {
    Gateway g;
    set_connected(g.shared, true);
    presence_for_identify(g.shared);
    apply_ready_settings(g.shared, Json::parse(R"({"user":{"status_pref":"away"}})"), g.t0);
    // "away" is not a valid preference, so it is neither adopted nor saved.
    EXPECT_TRUE(g.host->saved_statuses.empty());
    apply_ready_settings(g.shared, Json::parse(R"({"user":{"status_pref":"dnd"},"settings":{"show_activity":false}})"),
                         g.t0);
    EXPECT_EQ(g.shared.status, "dnd");
    EXPECT_FALSE(g.shared.show_activity);
    // The status and the activity setting changed in one READY, yet a single frame goes out with
    // the combined result.
    EXPECT_EQ(g.sent(), (std::vector<std::string>{R"(3 {"status":"dnd"})"}));
    {
        std::lock_guard guard(g.shared.lock);
        g.shared.status = "online";
        g.shared.status_chosen = true;
    }
    // Now that status_chosen is set, the server's preference no longer replaces the current
    // status, but it is still passed to the host for saving.
    apply_ready_settings(g.shared, Json::parse(R"({"user":{"status_pref":"invisible"}})"), g.t0 + 1s);
    EXPECT_EQ(g.shared.status, "online");
    EXPECT_EQ(g.host->saved_statuses, (std::vector<std::string>{"dnd", "invisible"}));

    apply_settings_update(g.shared, Json::parse(R"({"show_activity":"yes"})"), g.t0 + 2s);
    // The value must be a real boolean; the string "yes" leaves the setting as it was.
    EXPECT_FALSE(g.shared.show_activity);
    apply_settings_update(g.shared, Json::parse(R"({"show_activity":true})"), g.t0 + 2s);
    EXPECT_TRUE(g.shared.show_activity);
}

TEST(ChatPresence, ActivityShapesTheInterfaceMaySet) {
    struct Case {
        const char* activity;  // null pointer: absent
        std::optional<std::string_view> expect;
    };
    // An extra field on an otherwise valid activity has its own text, whereas a wrong or missing
    // kind or game counts as an unknown activity. "playing" needs a game from the known words;
    // "in_call" takes none.
    const Case cases[] = {
        {nullptr, std::nullopt},
        {"null", std::nullopt},
        {R"({"kind":"in_call"})", std::nullopt},
        {R"({"kind":"playing","game":"gravlox"})", std::nullopt},
        {R"({"kind":"in_call","x":1})", texts::unknown_message_field},
        {R"({"kind":"playing","game":"korvirp","extra":1})", texts::unknown_message_field},
        {R"({"kind":"playing"})", texts::unknown_activity},
        {R"({"kind":"playing","game":"gta"})", texts::unknown_activity},
        {R"({"kind":"away"})", texts::unknown_activity},
        {R"({})", texts::unknown_activity},
        {"[]", texts::activity_not_object},
    };
    for (const auto& c : cases) {
        // Separates two ways of having no activity: a null pointer means the field was absent, and
        // the text "null" means it was sent as JSON null. Both are accepted.
        const Json value = c.activity ? Json::parse(c.activity) : Json();
        EXPECT_EQ(check_activity(c.activity ? &value : nullptr), c.expect) << (c.activity ? c.activity : "absent");
    }
}

}  // namespace
}  // namespace korvi::chat
