// The notification stream and the phone from the outside: korvi-drive --notifications on a private
// session bus with the recording notification server, against the account-portal stand-in, on a
// scaled clock. A ring on the stream becomes the call toast, its Decline posts the decline and reports
// it, ring_end closes the toast, the next stream resumes after the last event, and a rejected token
// expires the session. Changing the phone's character detaches the old one and attaches the new one.

#if KORVI_HAVE_NOTIFIER

#include <gtest/gtest.h>

#include <gio/gio.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>

#include "fakes/drive_process.hpp"
#include "fakes/portal_stand_in.hpp"
#include "fakes/test_support.hpp"
#include "stand_in/notification_server.hpp"

namespace korvi {
namespace {

using nlohmann::json;
using testing::DriveProcess;
using testing::PortalStandIn;
using testing::RecordingNotificationServer;
using testing::ScriptedAnswer;
using namespace std::chrono_literals;

constexpr std::string_view token = "drive_stream_token_0123456789";
constexpr std::string_view stream_path = "/api/launcher/notifications/stream";

class PhoneDrive : public ::testing::Test {
protected:
    void SetUp() override {
        bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
        g_test_dbus_up(bus_);
    }
    void TearDown() override {
        g_test_dbus_down(bus_);
        g_object_unref(bus_);
    }
    /// Reads lines until an event named `name` (with `payload`, when given) arrives; its payload, or
    /// null. Every line read is kept in `seen`.
    json wait_event(DriveProcess& drive,
                    const std::string& name,
                    const json& payload = nullptr,
                    std::chrono::milliseconds limit = 60s) {
        auto matches = [&](const json& line) {
            return line.value("event", "") == name && (payload.is_null() || line["payload"] == payload);
        };
        for (const auto& e : seen)
            if (matches(e))
                return e["payload"];
        while (auto line = drive.next_line(limit)) {
            seen.push_back(*line);
            if (matches(*line))
                return (*line)["payload"];
        }
        return nullptr;
    }

    std::vector<json> seen;

    testing::TmpDir work;
    GTestDBus* bus_ = nullptr;
};

ScriptedAnswer events(std::string body) {
    ScriptedAnswer a;
    a.headers.emplace_back("Content-Type", "text/event-stream");
    a.body = std::move(body);
    return a;
}

TEST_F(PhoneDrive, RingDeclineRingEndResumeAndARejectedToken) {
    RecordingNotificationServer server;
    ASSERT_TRUE(server.ok());
    PortalStandIn portal;
    portal.answer_json("POST", "/api/launcher/phone/15/call/decline", {{"ok", true}});
    // The second stream sends a keep-alive at once and holds its ring_end back until the test has seen
    // the decline reported, however slowly this machine runs.
    auto declined = std::make_shared<std::atomic<bool>>(false);
    const std::string keep_alive = ": keep-alive\n\n";
    auto ring_end = events(keep_alive + "event: phone\ndata: {\"phone\":{\"t\":\"ring_end\",\"c\":15,\"id\":8}}\n\n");
    ring_end.pieces = {{keep_alive.size(), 0ms}, {ring_end.body.size() - keep_alive.size(), 0ms, [declined] { return !declined->load(); }}};
    auto answers = std::make_shared<std::vector<ScriptedAnswer>>(std::vector<ScriptedAnswer>{
        events("event: phone\ndata: "
               "{\"phone\":{\"t\":\"ring\",\"c\":15,\"id\":7,\"toast\":true,\"display\":\"Mama\"}}\n\n"),
        ring_end,
        ScriptedAnswer::json(R"({"error":"Your session has ended"})", 401),
    });
    auto next = std::make_shared<std::atomic<std::size_t>>(0);
    portal.server().route("GET", std::string(stream_path), [answers, next](const testing::LoggedRequest&) {
        const std::size_t i = next->fetch_add(1);
        if (i < answers->size())
            return (*answers)[i];
        ScriptedAnswer silent;
        silent.never_answer = true;
        return silent;
    });

    const auto data = work / "data";
    std::filesystem::create_directories(data);
    std::ofstream(data / "store.json") << json({{"auth.token", token}}).dump();
    std::vector<std::string> args{"--data-dir",
                                  data.string(),
                                  "--notifications",
                                  "--time-scale",
                                  "20",
                                  "--ca",
                                  portal.server().ca_file().string()};
    for (const auto& [from, to] : portal.server().connect_map()) {
        args.push_back("--connect");
        args.push_back(from + "=" + to);
    }
    DriveProcess drive(args);

    ASSERT_TRUE(server.wait_for_notifies(1, 60s));
    auto ring = server.notifies()[0];
    EXPECT_EQ(ring.summary, "Incoming call");
    EXPECT_EQ(ring.body, "Mama");
    EXPECT_EQ(ring.app_name, "Phone, KorviRP");
    EXPECT_EQ(ring.actions,
              (std::vector<std::string>{"default", "Open", "dvn-answer", "Answer", "dvn-decline", "Decline"}));

    // The player clicks while the toast shows (the second stream's ring_end waits for the decline).
    server.invoke_action(ring.id, "dvn-decline");
    EXPECT_EQ(wait_event(drive, "phone:action"),
              (json{{"action", "decline"}, {"characterId", 15}, {"ok", true}, {"region", "en"}}));
    declined->store(true);
    auto declines = portal.requests_to("/api/launcher/phone/15/call/decline");
    ASSERT_EQ(declines.size(), 1u);
    EXPECT_EQ(PortalStandIn::bearer_of(declines[0]), std::string(token));

    // The second stream resumes after event 7 and its ring_end closes the toast.
    EXPECT_EQ(wait_event(drive, "session:expired"), (json{{"region", "en"}}));
    bool closed = false;
    for (const auto& c : server.calls())
        closed = closed || (c.method == "CloseNotification" && c.id == ring.id);
    EXPECT_TRUE(closed);
    auto streams = portal.requests_to(stream_path);
    ASSERT_GE(streams.size(), 3u);
    EXPECT_EQ(streams[0].headers.count("last-event-id"), 0u);
    EXPECT_EQ(streams[1].headers["last-event-id"], "7");
    EXPECT_EQ(streams[2].headers["last-event-id"], "8");

    // The rejected token leaves the region signed out.
    const json signed_out = {{"region", "en"}, {"state", "signed_out"}};
    EXPECT_EQ(wait_event(drive, "notify:state", signed_out), signed_out);
    EXPECT_EQ(drive.finish(), 0);
}

TEST_F(PhoneDrive, ChangingThePhoneCharacterDetachesThenAttachesInOnePass) {
    PortalStandIn portal;
    for (int character : {12, 15})
        portal.answer_json("POST", "/api/launcher/phone/" + std::to_string(character) + "/heartbeat", {{"ok", true}});
    portal.server().route("GET", std::string(stream_path), [](const testing::LoggedRequest&) {
        ScriptedAnswer silent;
        silent.never_answer = true;
        return silent;
    });
    auto heartbeats = [&] {
        std::vector<std::string> out;
        for (const auto& r : portal.requests())
            if (r.path.find("/heartbeat") != std::string::npos)
                out.push_back(r.path + " " + r.body);
        return out;
    };
    auto await_heartbeats = [&](std::size_t n) { return testing::wait_for([&] { return heartbeats().size() >= n; }); };

    const auto data = work / "data";
    std::filesystem::create_directories(data);
    std::ofstream(data / "store.json") << json({{"auth.token", token}}).dump();
    std::vector<std::string> args{"--data-dir", data.string(), "--time-scale",
                                  "5",          "--ca",        portal.server().ca_file().string()};
    for (const auto& [from, to] : portal.server().connect_map()) {
        args.push_back("--connect");
        args.push_back(from + "=" + to);
    }
    DriveProcess drive(args);
    json prefs = drive.call("get_prefs", json::object())["ok"];
    ASSERT_TRUE(prefs.is_object());
    prefs["phoneOn"] = true;
    prefs["phoneCharacterEn"] = 12;
    ASSERT_TRUE(drive.call("set_prefs", {{"prefs", prefs}}).contains("ok"));
    ASSERT_TRUE(await_heartbeats(1));

    // A wake-up given at start-up may still be pending when the preferences change: any number of
    // attaches of the first character come before the one pass that detaches it and attaches the new one.
    prefs["phoneCharacterEn"] = 15;
    ASSERT_TRUE(drive.call("set_prefs", {{"prefs", prefs}}).contains("ok"));
    const std::string attach_new = "/api/launcher/phone/15/heartbeat {\"attach\":true}";
    ASSERT_TRUE(testing::wait_for([&] {
        const auto all = heartbeats();
        return std::find(all.begin(), all.end(), attach_new) != all.end();
    }));
    const auto all = heartbeats();
    const auto after = std::find(all.begin(), all.end(), "/api/launcher/phone/12/heartbeat {\"attach\":false}");
    ASSERT_NE(after, all.end()) << ::testing::PrintToString(all);
    ASSERT_GE(after - all.begin(), 1);
    for (auto h = all.begin(); h != after; ++h)
        EXPECT_EQ(*h, "/api/launcher/phone/12/heartbeat {\"attach\":true}");
    ASSERT_LT(after + 1, all.end());
    EXPECT_EQ(*(after + 1), attach_new);
    for (const auto& r : portal.requests())
        if (r.path.find("/heartbeat") != std::string::npos) {
            EXPECT_EQ(PortalStandIn::bearer_of(r), std::string(token));
        }
    EXPECT_EQ(drive.finish(), 0);
}

}  // namespace
}  // namespace korvi

#endif
