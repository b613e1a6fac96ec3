// A region's notification stream against the account-portal stand-in, on a fake clock: what the
// stream request carries, resuming after a dropped stream, the answer statuses and their waits, a
// rejected token, and the phone's incoming-call toast answered and declined through the portal.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "api/backend_request.hpp"
#include "base/clock.hpp"
#include "fakes/fake_desktop.hpp"
#include "fakes/portal_stand_in.hpp"
#include "fakes/test_support.hpp"
#include "fakes/test_app.hpp"
#include "http/http_client.hpp"
#include "http/streaming_client.hpp"
#include "notify/desktop_toasts.hpp"
#include "notify/notification_stream.hpp"
#include "notify/notify_state.hpp"
#include "session/session_secrets.hpp"

namespace korvi::notify {
namespace {

using nlohmann::json;
using testing::PortalStandIn;
using testing::ScriptedAnswer;
using namespace std::chrono_literals;

constexpr std::string_view token = "stream_token_0123456789abcdef";
const std::string stream_path(notification_stream_path);

// The condition is called repeatedly until it holds, so it may also act: one test moves the fake
// clock on from inside it.
bool eventually(const std::function<bool()>& done) { return testing::wait_for(done); }

ScriptedAnswer event_stream(std::string body) {
    ScriptedAnswer a;
    a.headers.emplace_back("Content-Type", "text/event-stream");
    a.body = std::move(body);
    return a;
}

// Leaves the request open with no answer. The portal still logs it, so a test can count it and
// read its headers while the task stays inside that request.
ScriptedAnswer silent() {
    ScriptedAnswer a;
    a.never_answer = true;
    return a;
}

// Joins process-wide state (clock, HTTP clients, session tokens, toast and notify records) to
// fakes owned by one test. The constructor clears what an earlier test may have left, and the
// destructor undoes it all, so no global keeps pointing into a destroyed fixture.
class NotificationStream : public ::testing::Test {
protected:
    NotificationStream() {
        reset_notify_state_for_tests();
        forget_toasts_for_tests();
        // A wake-up left pending by an earlier test could end this test's first wait early, so
        // each region's is taken and dropped.
        for (auto r : base::all_regions)
            (void)api::stream_wakeup(r).try_take();
        base::set_clock(&clock);
        http::TestSeams seams;
        seams.connect = portal.server().connect_map();
        seams.extra_ca_file = portal.server().ca_file().string();
        http::http_client().set_test_seams(seams);
        // The stream has its own client beside the one for ordinary requests, so the address map
        // and the extra CA file have to be given to both.
        http::StreamTestSeams stream;
        stream.connect = portal.server().connect_map();
        stream.extra_ca_file = portal.server().ca_file().string();
        stream.loopback_only = true;
        http::streaming_http_client().set_test_seams(stream);
    }
    ~NotificationStream() override {
        // The app stops first, while the portal, the clock and the test seams it uses are still in
        // place; only then are those taken away.
        t.stop();
        portal.server().stop();
        for (auto r : base::all_regions)
            session::forget_session_token(r);
        http::http_client().set_test_seams(std::nullopt);
        http::streaming_http_client().set_test_seams(std::nullopt);
        base::set_clock(nullptr);
        forget_toasts_for_tests();
        reset_notify_state_for_tests();
    }
    /// Answers the stream requests in turn from `answers`; later ones stay silent.
    void script(std::vector<ScriptedAnswer> answers) {
        // The list and the counter are shared because the handler outlives this call, and an
        // atomic captured by value would make the lambda impossible to copy.
        auto list = std::make_shared<std::vector<ScriptedAnswer>>(std::move(answers));
        auto next = std::make_shared<std::atomic<std::size_t>>(0);
        portal.server().route("GET", stream_path, [list, next](const testing::LoggedRequest&) {
            // Each request takes its own index even if two overlap. With one scripted answer,
            // request 0 gets it and request 1 gets silent().
            const std::size_t i = next->fetch_add(1);
            return i < list->size() ? (*list)[i] : silent();
        });
    }
    std::size_t stream_requests() const { return portal.requests_to(stream_path).size(); }
    // States are collected in order without looking at the region, which works because each test
    // runs the stream of a single region.
    std::vector<std::string> states() const {
        std::vector<std::string> out;
        for (const auto& e : t.events_named("notify:state"))
            out.push_back(e.payload.value("state", ""));
        return out;
    }
    /// Once the task has come back to wait on the clock, moves the clock on by `d`.
    void advance_when_waiting(std::uint64_t waits_before, std::chrono::milliseconds d) {
        // A failed assertion here returns from this helper only, and the calling test goes on to
        // its next line.
        ASSERT_TRUE(clock.await_waits_begun(waits_before, 60s));
        clock.advance(d);
    }

    // Declared before the app so that it is destroyed after it, as are the other fakes the app
    // works with.
    base::FakeClock clock{1'760'000'000'000};
    // This is the desktop's notification side, not the HTTP server, which is portal.server().
    testing::FakeNotifier server;
    testing::FakeSoundPlayer sounds;
    testing::FakeWindows windows;
    PortalStandIn portal;
    testing::TestApp t;
};

TEST_F(NotificationStream, RequestHeadersAndResumingAfterADroppedStream) {
    ASSERT_TRUE(session::store_session_token(base::Region::bs, token));
    // The first stream sends a notification and a phone event split across chunks, then ends.
    auto first = event_stream(
        ": hello\n\nevent: notify\ndata: {\"id\":41,\"kind\":\"pm\",\"from\":\"Admin\"}\n\n"
        "event: phone\r\ndata: {\"phone\":{\"t\":\"state\",\"c\":3,\"id\":42}}\r\n\r\n");
    // Each piece is a size and a delay. The first 20 bytes end inside "notify" and the next 40
    // inside "Admin", so the reader must join chunks before parsing. The second event also uses
    // CRLF line ends where the first uses LF.
    first.pieces = {{20, 0ms}, {40, 50ms}, {30, 50ms}};
    script({first});
    spawn_notification_stream(*t.app, base::Region::bs);

    ASSERT_TRUE(eventually([&] { return t.events_named("phone:event").size() == 1; }));
    // The stream ended: the task waits a second before it opens the next one. The clock moves a second
    // at a time until it has (the read limit, far longer, is never reached on the way).
    ASSERT_TRUE(eventually([&] {
        if (stream_requests() >= 2)
            return true;
        clock.advance(1s);
        return false;
    }));
    auto seen = portal.requests_to(stream_path);
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(PortalStandIn::region_of(seen[0]), base::Region::bs);
    EXPECT_EQ(PortalStandIn::bearer_of(seen[0]), std::string(token));
    EXPECT_EQ(seen[0].headers["accept"], "text/event-stream");
    EXPECT_EQ(seen[0].headers["cache-control"], "no-cache");
    EXPECT_EQ(seen[0].headers.count("last-event-id"), 0u);
    // The body has no SSE "id:" line: 42 is the "id" inside the phone object, which came after the
    // notification's 41.
    EXPECT_EQ(seen[1].headers["last-event-id"], "42");

    auto notices = t.events_named("notify:event");
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].payload["id"], 41);
    EXPECT_EQ(notices[0].payload["region"], "bs");
    for (const auto& e : t.events())
        EXPECT_EQ(e.text.find(token), std::string::npos) << e.event;
    auto s = states();
    // Only the first two states are fixed, since reopening the stream may already have added
    // another.
    ASSERT_GE(s.size(), 2u);
    EXPECT_EQ(s[0], "connecting");
    EXPECT_EQ(s[1], "live");
}

TEST_F(NotificationStream, ARejectedTokenExpiresTheSession) {
    ASSERT_TRUE(session::store_session_token(base::Region::en, token));
    ScriptedAnswer rejected = ScriptedAnswer::json(R"({"error":"Your session has ended"})", 401);
    script({rejected});
    spawn_notification_stream(*t.app, base::Region::en);
    ASSERT_TRUE(eventually([&] { return !states().empty() && states().back() == "signed_out"; }));
    auto all = t.events();
    std::vector<std::string> order;
    for (const auto& e : all)
        if (e.event == "session:expired" || e.event == "notify:state")
            order.push_back(e.event + " " + e.text);
    // The session must be reported as expired before the stream reports signed_out. Waiting for
    // signed_out as the last state means both are already recorded here.
    EXPECT_EQ(order, (std::vector<std::string>{R"(notify:state {"region":"en","state":"connecting"})",
                                               R"(session:expired {"region":"en"})",
                                               R"(notify:state {"region":"en","state":"signed_out"})"}));
    EXPECT_FALSE(session::session_token(base::Region::en));
    EXPECT_EQ(stream_requests(), 1u);
}

TEST_F(NotificationStream, StatusesWaitAsTheirTableSays) {
    ASSERT_TRUE(session::store_session_token(base::Region::vc, token));
    auto status = [](unsigned code) { return ScriptedAnswer::json("{}", code); };
    script({status(500), status(502), status(429), status(503), status(404), status(200)});
    // Row i belongs to scripted answer i; the sixth answer, 200, has no row. The waits do not
    // simply grow: the 503 waits 10 s right after the 429's 120 s.
    struct Step {
        std::chrono::seconds wait;
        const char* state;
    } steps[] = {{2s, "retrying"}, {5s, "retrying"}, {120s, "retrying"}, {10s, "retrying"}, {1800s, "unavailable"}};
    // Taken before the task is spawned, so that even its first wait counts as a new one.
    const std::uint64_t start = clock.waits_begun();
    spawn_notification_stream(*t.app, base::Region::vc);
    std::uint64_t waits = start;
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(eventually([&] { return stream_requests() == i + 1; }));
        // A second short of the wait, the task's wake-up is not due: the clock runs none.
        ASSERT_TRUE(clock.await_waits_begun(waits, 60s));
        EXPECT_EQ(clock.advance(steps[i].wait - 1s), 0u) << "not before its wait is over";
        // Taken between the two advances: the next round then needs a wait begun after this one.
        // For the 404 the steps are 1799 s, then 1 s.
        waits = clock.waits_begun();
        // Read without polling, because the state has to be reported before the task begins its
        // wait.
        EXPECT_EQ(states().back(), steps[i].state);
        EXPECT_EQ(stream_requests(), i + 1);
        clock.advance(1s);
    }
    // The 200 answer (an empty body) is live at last.
    ASSERT_TRUE(eventually([&] { return stream_requests() == 6 && states().back() == "live"; }));
}

TEST_F(NotificationStream, AStreamSilentForItsReadLimitEndsAndOpensAgain) {
    ASSERT_TRUE(session::store_session_token(base::Region::vc, token));
    // One notification, then the server holds the last byte back for an hour.
    auto stalled = event_stream("event: notify\ndata: {\"id\":7,\"kind\":\"pm\",\"from\":\"Admin\"}\n\n:");
    // The blank line completes the notification, and the held-back byte is the colon that starts
    // an SSE comment. The event is thus delivered while the stream stays unfinished.
    stalled.pieces = {{stalled.body.size() - 1, 0ms}, {1, std::chrono::hours(1)}};
    script({stalled});
    spawn_notification_stream(*t.app, base::Region::vc);
    ASSERT_TRUE(eventually([&] { return t.events_named("notify:event").size() == 1; }));
    // The limit runs from the moment the read begins to wait. Moving the clock earlier would not
    // count towards the 65 s.
    ASSERT_TRUE(eventually([&] { return clock.pending_waits() == 1; })) << "the reader waits for bytes again";

    // Silence shorter than the limit keeps the stream open.
    EXPECT_EQ(clock.advance(64s), 0u) << "the read limit is not reached";
    EXPECT_EQ(stream_requests(), 1u);
    EXPECT_EQ(states().back(), "live");

    // At 65 s the read ends; a second later the stream opens again where it left off.
    const std::uint64_t waits = clock.waits_begun();
    clock.advance(1s);
    advance_when_waiting(waits, 1s);
    ASSERT_TRUE(eventually([&] { return stream_requests() == 2; }));
    auto seen = portal.requests_to(stream_path);
    EXPECT_EQ(seen[1].headers["last-event-id"], "7");
    // There is no second "live" because the reopened request is never answered.
    EXPECT_EQ(states(), (std::vector<std::string>{"connecting", "live", "connecting"}))
        << "a stall is no failure: the reopened stream is not a retry";
}

TEST_F(NotificationStream, RingToastDeclinedAndAnsweredThroughThePortal) {
    ASSERT_TRUE(session::store_session_token(base::Region::en, token));
    portal.answer_json("POST", "/api/launcher/phone/15/call/decline", {{"ok", true}});
    // The refusal with 409 shows what a failed answer looks like to the app: it comes back below
    // as "ok":false.
    portal.answer_json("POST", "/api/launcher/phone/15/call/answer", {{"error", "No call"}}, 409);
    script({event_stream(
        "event: phone\ndata: {\"phone\":{\"t\":\"ring\",\"c\":15,\"toast\":true,\"display\":\"Mama\"}}\n\n")});
    spawn_notification_stream(*t.app, base::Region::en);
    ASSERT_TRUE(eventually([&] { return server.shown().size() == 1; }));
    const auto ring = server.shown()[0];
    EXPECT_EQ(ring.notice.summary, "Incoming call");
    EXPECT_EQ(ring.notice.body, "Mama");

    server.click(ring.id, "dvn-decline");
    ASSERT_TRUE(eventually([&] { return t.events_named("phone:action").size() == 1; }));
    EXPECT_EQ(t.events_named("phone:action")[0].text,
              R"({"action":"decline","characterId":15,"ok":true,"region":"en"})");
    EXPECT_TRUE(t.events_named("notify:open").empty()) << "declining leaves the window alone";
    auto declines = portal.requests_to("/api/launcher/phone/15/call/decline");
    ASSERT_EQ(declines.size(), 1u);
    EXPECT_EQ(declines[0].body, "{}");
    EXPECT_EQ(PortalStandIn::bearer_of(declines[0]), std::string(token));

    // The same toast id is clicked again after the decline, so its link to character 15 must
    // outlast the first action.
    server.click(ring.id, "dvn-answer");
    ASSERT_TRUE(eventually([&] { return t.events_named("phone:action").size() == 2; }));
    EXPECT_EQ(t.events_named("phone:action")[1].text,
              R"({"action":"answer","characterId":15,"ok":false,"region":"en"})");
    // Answering opens the phone page even though the portal refused the call. The event is not
    // polled for, so it must be out by the time the action's result is.
    ASSERT_EQ(t.events_named("notify:open").size(), 1u);
    EXPECT_EQ(t.events_named("notify:open")[0].text, R"({"route":"/phone"})");
}

}  // namespace
}  // namespace korvi::notify
