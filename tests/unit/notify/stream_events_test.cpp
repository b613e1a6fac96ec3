// The events of a region's notification stream as the stream task hands them on: notifications to
// delivery, phone events to the interface and the phone toasts, approval events to the approvals
// consumer, and which ids the next connection resumes from.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "approvals/open_approvals.hpp"
#include "base/clock.hpp"
#include "fakes/fake_desktop.hpp"
#include "fakes/test_app.hpp"
#include "notify/desktop_toasts.hpp"
#include "notify/notification_stream.hpp"
#include "notify/notify_state.hpp"

namespace korvi::notify {
namespace {

using nlohmann::json;

// Runs handle_stream_events against a test app with a fake clock and fake desktop services. The
// progress member outlives a single call, so a test can send several batches and watch the resume
// id move as it would over one connection.
struct StreamEvents : ::testing::Test {
    // The notify, toast and approval state is reached without an object, so it is shared by the
    // whole process and must be emptied before a test as well as after it.
    StreamEvents() {
        reset_notify_state_for_tests();
        forget_toasts_for_tests();
        base::set_clock(&clock);
        approvals::reset_open_approvals_for_tests();
    }
    ~StreamEvents() override {
        approvals::reset_open_approvals_for_tests();
        // The clock is detached here because the member it points to is destroyed right after this
        // body; leaving it set would leave a dangling pointer for the next test.
        base::set_clock(nullptr);
        forget_toasts_for_tests();
        reset_notify_state_for_tests();
    }
    // The result is false once a bye was met. The region is fixed to en, which is why the expected
    // payloads carry it.
    bool handle(std::vector<SseEvent> events) {
        return handle_stream_events(*t.app, base::Region::en, events, progress);
    }
    // Leaves the stream's own id empty, so a resume id in these tests comes from the JSON body.
    static SseEvent ev(std::string name, json data) { return SseEvent{std::move(name), data.dump(), std::nullopt}; }

    base::FakeClock clock{1'760'000'000'000};
    testing::FakeNotifier server;
    testing::FakeSoundPlayer sounds;
    testing::FakeWindows windows;
    testing::TestApp t;
    StreamProgress progress;
};

TEST_F(StreamEvents, NotificationsResumeFromTheirOwnIds) {
    const json pm = {{"id", 41}, {"kind", "pm"}, {"from", "Admin"}, {"preview", "hi"}};
    EXPECT_TRUE(handle({ev("notify", pm), SseEvent{"notify", R"({"kind":"pm"})", std::string("99")}}));
    EXPECT_EQ(progress.last_event_id, 41u) << "a notification without an id, and the stream's own id, change nothing";
    auto delivered = t.events_named("notify:event");
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered[0].payload["id"], 41);

    // The preview is emptied first so that the size of everything else can be measured, then
    // filled to bring the whole text to 4097 bytes. The new id 43 would show up in progress if the
    // event got through.
    json big = pm;
    big["id"] = 43;
    big["preview"] = "";
    big["preview"] = std::string(4097 - big.dump().size(), 'x');
    ASSERT_EQ(big.dump().size(), 4097u);
    handle({ev("notify", big), SseEvent{"notify", "not json", std::nullopt},
            ev("notify", {{"id", 44}, {"kind", "chat_dm"}}), ev("notify", json::array({1}))});
    EXPECT_EQ(t.events_named("notify:event").size(), 2u) << "oversized, non-JSON, refused kinds and arrays are dropped";
    // Dropped events do not advance the resume id, not even the refused kind with its valid id 44.
    EXPECT_EQ(progress.last_event_id, 41u);
}

TEST_F(StreamEvents, ByeDropsTheRestOfItsChunk) {
    // The notification before the bye is delivered and counted, the one after it is neither. The
    // next call works normally again, so a bye leaves no lasting mark in progress.
    EXPECT_FALSE(handle({ev("notify", {{"id", 5}, {"kind", "pm"}}), SseEvent{"bye", "", std::nullopt},
                         ev("notify", {{"id", 6}, {"kind", "pm"}})}));
    EXPECT_EQ(t.events_named("notify:event").size(), 1u);
    EXPECT_EQ(progress.last_event_id, 5u);
    EXPECT_TRUE(handle({SseEvent{"message", R"({"id":7,"kind":"pm"})", std::nullopt}, ev("unknown", {{"id", 8}})}));
    EXPECT_EQ(progress.last_event_id, 5u) << "message and unknown events are ignored";
}

// A request is opened once per id and closed once; the app events show what the approvals consumer
// accepted.
TEST_F(StreamEvents, ApprovalEventsOpenAndCloseRequests) {
    const std::string id(24, 'a');
    const json request = {{"id", id},
                          {"source", "game"},
                          {"server", "en"},
                          {"options", {12, 34, 56}},
                          {"expiresAt", 1'760'000'000'000 + 120'000}};
    json oversized = request;
    oversized["id"] = std::string(24, 'b');
    // The padding is measured before the key is added, so the total is 4099 plus 13 bytes for the
    // comma, key, colon and quotes, 4112 in all.
    oversized["browser"] = std::string(4097 - oversized.dump().size() + 2, 'x');
    ASSERT_GT(oversized.dump().size(), 4096u);
    handle({SseEvent{"ready", "", std::nullopt}, ev("approval", request), ev("approval", oversized), ev("approval", "text"),
            ev("approval_closed", {{"id", std::string(23, 'a') + "-"}, {"status", "approved"}}),
            ev("approval_closed", {{"id", std::string(24, 'c')}, {"status", "approved"}})});
    auto opened = t.events_named("approval:open");
    ASSERT_EQ(opened.size(), 1u) << "oversized and non-object data are dropped";
    EXPECT_EQ(opened[0].payload["id"], id);
    // The deadline equals expiresAt, two minutes after the fake clock's present.
    EXPECT_EQ(opened[0].payload["deadline"], 1'760'000'000'000 + 120'000);
    EXPECT_TRUE(t.events_named("approval:closed").empty()) << "a malformed or unknown id closes nothing";

    // The request is still open when it is repeated, so it is recognised by its id. The approved
    // close then removes it, which leaves nothing for the close without a status.
    handle({ev("approval", request), ev("approval_closed", {{"id", id}, {"status", "approved"}}),
            ev("approval_closed", {{"id", id}})});
    EXPECT_EQ(t.events_named("approval:open").size(), 1u) << "a repeated delivery is no second request";
    auto closed = t.events_named("approval:closed");
    ASSERT_EQ(closed.size(), 1u) << "the second close finds nothing open";
    EXPECT_EQ(closed[0].text, R"({"id":")" + id + R"(","region":"en","status":"approved"})");
}

TEST_F(StreamEvents, PhoneEventsReachTheInterfaceAndTheirToasts) {
    auto phone = [](json body) { return ev("phone", {{"phone", std::move(body)}}); };
    // The two refused events carry higher ids than the accepted sms, so a resume id of 70 proves
    // that they were not counted. The silent event's id 0 does not pull it back either.
    handle({phone({{"t", "sms"},
                   {"c", 12},
                   {"id", 70},
                   {"toast", true},
                   {"previews", true},
                   {"name", "Ana"},
                   {"row", {{"body", "Hi"}}}}),
            phone({{"t", "sms"}, {"c", 12}, {"id", 0}, {"toast", true}, {"silent", true}}),
            phone({{"t", "fax"}, {"c", 12}, {"id", 90}}), phone({{"t", "sms"}, {"c", -1}, {"id", 91}})});
    auto emitted = t.events_named("phone:event");
    ASSERT_EQ(emitted.size(), 2u) << "a silent event is still emitted; bad types and ids are not";
    // The missing time is emitted as 0, and "t" and "c" appear as type and characterId instead of
    // inside the data, whose keys are in alphabetical order.
    EXPECT_EQ(
        emitted[0].text,
        R"({"id":70,"region":"en","at":0,"type":"sms","characterId":12,"data":{"id":70,"name":"Ana","previews":true,"row":{"body":"Hi"},"toast":true}})");
    EXPECT_EQ(progress.last_event_id, 70u);
    auto notices = t.events_named("notify:event");
    // The silent sms reached the interface but made no notification, so emitting and notifying are
    // separate decisions.
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].payload["kind"], "sms");
    EXPECT_EQ(notices[0].payload["source"], "phone");
    EXPECT_EQ(notices[0].payload["from"], "Ana");
    EXPECT_EQ(notices[0].payload["preview"], "Hi");

    // The ring toast, then ring_end closes it; a ring without toast shows nothing.
    const std::size_t before = server.shown().size();
    handle({phone({{"t", "ring"}, {"c", 15}, {"toast", false}, {"display", "Mama"}})});
    EXPECT_EQ(server.shown().size(), before);
    handle({phone({{"t", "ring"}, {"c", 15}, {"toast", true}, {"display", "Mama"}})});
    ASSERT_EQ(server.shown().size(), before + 1);
    // A copy, kept so that its id can be compared after the toast is closed.
    const auto ring = server.shown().back();
    EXPECT_EQ(ring.notice.summary, "Incoming call");
    EXPECT_EQ(ring.notice.body, "Mama");
    EXPECT_EQ(ring.notice.app_name, "Phone, KorviRP");
    EXPECT_TRUE(ring.notice.ringing);
    ASSERT_EQ(ring.notice.actions.size(), 3u);
    EXPECT_EQ(t.events_named("notify:event").size(), 1u) << "a ring is no notification";
    // ring_end names just the character, and that is enough to find the toast to close.
    handle({phone({{"t", "ring_end"}, {"c", 15}})});
    ASSERT_EQ(server.closed().size(), 1u);
    EXPECT_EQ(server.closed()[0], ring.id);
}

TEST_F(StreamEvents, PhoneDataUpToItsLimit) {
    json body = {{"t", "state"}, {"c", 1}, {"id", 3}, {"pad", ""}};
    json data = {{"phone", body}};
    // Padding to 8191 bytes shows that phone data may be about twice as large as the notify and
    // approval data refused above 4096.
    data["phone"]["pad"] = std::string(8191 - data.dump().size(), 'p');
    ASSERT_EQ(data.dump().size(), 8191u);
    handle({SseEvent{"phone", data.dump(), std::nullopt}});
    EXPECT_EQ(progress.last_event_id, 3u);
    data["phone"]["id"] = 4;
    // The old padding is still inside data, so the size is measured on a copy with an empty pad.
    // The result is 8193 bytes, and id 4 must not be recorded.
    data["phone"]["pad"] =
        std::string(8193 - json{{"phone", {{"t", "state"}, {"c", 1}, {"id", 4}, {"pad", ""}}}}.dump().size(), 'p');
    handle({SseEvent{"phone", data.dump(), std::nullopt}});
    EXPECT_EQ(progress.last_event_id, 3u) << "data over 8192 bytes is ignored";
}

}  // namespace
}  // namespace korvi::notify
