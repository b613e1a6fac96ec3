// Sign-in approvals from the outside: korvi-drive --notifications on a private session bus with the
// recording notification server, against the account-portal stand-in whose event stream delivers three
// requests. Each opens with its computed deadline and a "Sign-in request" toast; a wrong number is
// refused with nothing sent; the right number sends the decision with the local check "unavailable"
// while "approvalsHello" is on; an unanswered request closes "expired" 3 to 5 s after its deadline;
// signing out closes the last one "closed". The driver runs on the real clock here, so the deadline the
// stand-in states is the driver's own.

#if KORVI_HAVE_NOTIFIER

#include <gtest/gtest.h>

#include <gio/gio.h>

#include <chrono>
#include <filesystem>
#include <fstream>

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
using namespace std::chrono_literals;

constexpr std::string_view token = "drive_approvals_token_0123456789";

std::int64_t wall_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string id_of(char c) { return std::string("Drive") + std::string(19, c); }

class ApprovalsDrive : public ::testing::Test {
protected:
    void SetUp() override {
        bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
        g_test_dbus_up(bus_);
    }
    void TearDown() override {
        g_test_dbus_down(bus_);
        g_object_unref(bus_);
    }
    /// Reads lines until an event named `name` whose payload has `id` arrives; the payload and the wall
    /// time it arrived at, or null.
    std::pair<json, std::int64_t> wait_event(DriveProcess& drive, const std::string& name, const std::string& id,
                                             std::chrono::milliseconds limit = 15s) {
        auto matches = [&](const json& line) {
            return line.value("event", "") == name && line["payload"].value("id", "") == id;
        };
        for (const auto& e : drive.events)
            if (matches(e)) return {e["payload"], 0};
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            auto line = drive.next_line(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()));
            if (!line) break;
            drive.events.push_back(*line);
            if (matches(*line)) return {(*line)["payload"], wall_ms()};
        }
        return {nullptr, 0};
    }

    testing::TmpDir work;
    GTestDBus* bus_ = nullptr;
};

TEST_F(ApprovalsDrive, OpenRefuseApproveExpireAndSignOut) {
    RecordingNotificationServer notices;
    ASSERT_TRUE(notices.ok());
    PortalStandIn portal;
    const std::string decide = "/api/launcher/approvals/" + id_of('a') + "/decide";
    portal.answer_json("POST", decide, {{"ok", true}, {"status", "approved"}});
    portal.answer_json("POST", "/api/launcher/logout", {{"ok", true}});

    const std::int64_t now = wall_ms();
    const std::int64_t long_expiry = now + 120'000;
    const std::int64_t short_expiry = now + 6'000;
    auto event = [&](char c, std::int64_t expires, const char* browser) {
        json data = {{"id", id_of(c)}, {"source", "game"}, {"server", "en"}, {"options", {23, 57, 81}},
                     {"expiresAt", expires}, {"at", now - 2'000}, {"browser", browser}, {"ip", "203.0.113.9"}};
        return "event: approval\ndata: " + data.dump() + "\n\n";
    };
    portal.server().sse_route("/api/launcher/notifications/stream",
                              {event('a', long_expiry, "FiveM"), event('b', short_expiry, "FiveM"),
                               event('c', long_expiry, "Chrome")});

    const auto data = work / "data";
    std::filesystem::create_directories(data);
    std::ofstream(data / "store.json") << json({{"auth.token", token}}).dump();
    std::vector<std::string> args{"--data-dir", data.string(), "--notifications", "--ca", portal.server().ca_file().string()};
    for (const auto& [from, to] : portal.server().connect_map()) {
        args.push_back("--connect");
        args.push_back(from + "=" + to);
    }
    DriveProcess drive(args);

    auto [opened, at_open] = wait_event(drive, "approval:open", id_of('a'));
    ASSERT_FALSE(opened.is_null());
    EXPECT_EQ(opened["deadline"], long_expiry) << "the backend's deadline, close to the launcher's clock";
    EXPECT_EQ(opened["source"], "game");
    EXPECT_EQ(opened["ip"], "203.0.113.9");
    EXPECT_EQ(opened["options"], json({23, 57, 81}));
    ASSERT_FALSE(wait_event(drive, "approval:open", id_of('b')).first.is_null());
    ASSERT_FALSE(wait_event(drive, "approval:open", id_of('c')).first.is_null());
    ASSERT_TRUE(notices.wait_for_notifies(3, 10s));
    const auto toast = notices.notifies()[0];
    EXPECT_EQ(toast.summary, "Sign-in request");
    EXPECT_EQ(toast.body, "In-game sign-in \u00B7 FiveM. Approve or deny it in the Korvi launcher.");
    EXPECT_EQ(toast.app_name, "KorviRP");

    // A wrong number never reaches the portal; the right one goes with the local check "unavailable".
    EXPECT_EQ(drive.call("approval_decide", {{"region", "en"}, {"id", id_of('a')}, {"decision", "approve"}, {"number", 24}})["err"],
              (json{{"kind", "invalid"}, {"message", "Pick one of the three numbers"}}));
    EXPECT_TRUE(portal.requests_to(decide).empty());
    EXPECT_EQ(drive.call("get_prefs", json::object())["ok"]["approvalsHello"], true);
    EXPECT_EQ(drive.call("approval_hello_status", json::object())["ok"], "unavailable");
    EXPECT_EQ(drive.call("approval_decide", {{"region", "en"}, {"id", id_of('a')}, {"decision", "approve"}, {"number", 57}})["ok"],
              (json{{"ok", true}, {"status", "approved"}, {"localCheck", "unavailable"}}));
    auto sent = portal.requests_to(decide);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body, R"({"decision":"approve","localCheck":"unavailable","number":57})");
    EXPECT_EQ(PortalStandIn::bearer_of(sent[0]), std::string(token));
    EXPECT_EQ(wait_event(drive, "approval:closed", id_of('a')).first["status"], "approved");

    // Nobody answers the second one: the sweeper closes it 3 to 5 s after its deadline.
    auto [expired, at_close] = wait_event(drive, "approval:closed", id_of('b'), 20s);
    EXPECT_EQ(expired["status"], "expired");
    EXPECT_GE(at_close - short_expiry, 3'000);
    // The sweeper's pass lands 3 to 5 s after the deadline; the rest is the line's way to this test.
    EXPECT_LE(at_close - short_expiry, 6'000);

    // Signing out closes the last one at the sweeper's next pass.
    const std::int64_t signed_out_at = wall_ms();
    EXPECT_TRUE(drive.call("api_logout", {{"region", "en"}}).contains("ok"));
    auto [closed, at_sign_out] = wait_event(drive, "approval:closed", id_of('c'), 10s);
    EXPECT_EQ(closed, (json{{"id", id_of('c')}, {"region", "en"}, {"status", "closed"}}));
    EXPECT_LE(at_sign_out - signed_out_at, 4'000);
    EXPECT_EQ(drive.call("approval_list", json::object())["ok"], json::array());
    EXPECT_EQ(drive.finish(), 0);
}

}  // namespace
}  // namespace korvi

#endif
