// Desktop notifications from the outside: korvi-drive --notifications on a private session bus whose
// notification server records every call. The sample toast, folding by the limiter and the pump's
// "(4)" toast on a scaled clock, a click coming back as "notify:open", a click faked by another peer,
// the scripted desktop holding toasts back, a missing or refusing server, and the chime as a file that
// sox reads.

#if KORVI_HAVE_NOTIFIER

#include <gtest/gtest.h>

#include <gio/gio.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "fakes/drive_process.hpp"
#include "fakes/test_support.hpp"
#include "linux/notifier_gdbus.hpp"
#include "linux/sound_player_pulse.hpp"
#include "notify/alert_chime.hpp"
#include "stand_in/notification_server.hpp"

namespace korvi {
namespace {

using nlohmann::json;
using testing::DriveProcess;
using testing::RecordingNotificationServer;

// A private session bus for the test and the drivers it starts.
class PrivateBus : public ::testing::Test {
protected:
    void SetUp() override {
        bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
        g_test_dbus_up(bus_);
    }
    void TearDown() override {
        g_test_dbus_down(bus_);
        g_object_unref(bus_);
    }
    std::vector<std::string> drive_args(std::vector<std::string> more = {}) {
        std::vector<std::string> args{"--data-dir", (work / "data").string(), "--notifications"};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }
    // Reads lines until an event named `name` arrives; its payload, or null.
    static json wait_event(DriveProcess& drive, const std::string& name, std::chrono::milliseconds limit) {
        for (const auto& e : drive.events)
            if (e.value("event", "") == name)
                return e["payload"];
        while (auto line = drive.next_line(limit)) {
            if (line->value("event", "") == name)
                return (*line)["payload"];
        }
        return nullptr;
    }

    testing::TmpDir work;
    GTestDBus* bus_ = nullptr;
};

std::string run(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, p))
            out += buf;
        ::pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

TEST_F(PrivateBus, SampleToastAndTheChime) {
    RecordingNotificationServer server;
    ASSERT_TRUE(server.ok());
    const auto log = work / "sounds.jsonl";
    DriveProcess drive(drive_args({"--sound-log", log.string()}));
    EXPECT_EQ(drive.call("notify_test", json::object()), (json{{"id", 1}, {"ok", {{"shown", true}}}}));

    ASSERT_TRUE(server.wait_for_notifies(1));
    auto shown = server.notifies().at(0);
    EXPECT_EQ(shown.summary, "New private message");
    EXPECT_EQ(shown.body, "Korvi: This is what a notification looks like.");
    EXPECT_EQ(shown.app_name, "KorviRP");
    EXPECT_EQ(shown.hints, (json{{"suppress-sound", true}}));
    ASSERT_EQ(shown.actions.size(), 2u);
    EXPECT_EQ(shown.actions[0], "default");

    // The click brings up the launcher's window, closed to the tray before.
    EXPECT_TRUE(drive.call("plugin:window|close", json::object()).contains("ok"));
    server.invoke_action(shown.id, "default");
    bool window_shown = false;
    while (auto line = drive.next_line(std::chrono::seconds(60))) {
        if (line->contains("window") && (*line)["window"].value("visible", false)) {
            window_shown = true;
            break;
        }
    }
    EXPECT_TRUE(window_shown);
    EXPECT_EQ(drive.finish(), 0);

    std::ifstream in(log);
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    auto played = json::parse(line);
    EXPECT_EQ(played["sound"], "alert_chime");
    EXPECT_EQ(played["bytes"], 19'888);
    EXPECT_FALSE(std::getline(in, line));

    const auto chime = work / "sounds.alert_chime.wav";
    ASSERT_EQ(std::filesystem::file_size(chime), 19'888u);
    const std::string soxi = "soxi ";
    EXPECT_EQ(run(soxi + "-r " + chime.string()), "22050");
    EXPECT_EQ(run(soxi + "-c " + chime.string()), "1");
    EXPECT_EQ(run(soxi + "-b " + chime.string()), "16");
    EXPECT_EQ(run(soxi + "-s " + chime.string()), "9922");
    EXPECT_EQ(run(soxi + "-e " + chime.string()), "Signed Integer PCM");
}

TEST_F(PrivateBus, SameKeyFoldsThenOneToastWithTheCountAndItsClick) {
    RecordingNotificationServer server;
    ASSERT_TRUE(server.ok());
    DriveProcess drive(drive_args({"--time-scale", "20"}));
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(drive.call("notify_local", {{"region", "en"}, {"kind", "ucp_dm"}, {"count", 1}}).contains("ok"));
    ASSERT_TRUE(server.wait_for_notifies(1));
    EXPECT_EQ(server.notifies()[0].summary, "New control panel message");
    EXPECT_EQ(server.notifies()[0].body, "Open the launcher to read it");

    // 20 s on the driver's clock: one toast more, standing for the four folded ones, in the same place.
    ASSERT_TRUE(server.wait_for_notifies(2, std::chrono::seconds(60)));
    auto folded = server.notifies()[1];
    EXPECT_EQ(folded.summary, "New control panel message (4)");
    EXPECT_EQ(folded.body, "4 new");
    EXPECT_EQ(folded.replaces_id, server.notifies()[0].id);

    // A click faked by another peer on the bus changes nothing; the server's own opens the page.
    GDBusConnection* other = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_TRUE(other);
    GDBusConnection* own = g_dbus_connection_new_for_address_sync(
        g_getenv("DBUS_SESSION_BUS_ADDRESS"),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    ASSERT_TRUE(own);
    g_dbus_connection_emit_signal(own, nullptr, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                  "ActionInvoked", g_variant_new("(us)", folded.id, "default"), nullptr);
    g_dbus_connection_flush_sync(own, nullptr, nullptr);
    EXPECT_TRUE(wait_event(drive, "notify:open", std::chrono::milliseconds(1500)).is_null());
    g_dbus_connection_close_sync(own, nullptr, nullptr);
    g_object_unref(own);
    g_object_unref(other);

    server.invoke_action(folded.id, "default");
    EXPECT_EQ(wait_event(drive, "notify:open", std::chrono::seconds(60)), (json{{"route", "/messages"}}));
    EXPECT_EQ(drive.finish(), 0);
}

// The notification server restarts: the new one numbers its notices from 1 again, so its click on its
// own notice 1 must not open the launcher's earlier toast 1; the launcher's next toast is the first it
// answers to.
TEST_F(PrivateBus, ARestartedServersClicksNeverReachTheFormerToasts) {
    std::optional<RecordingNotificationServer> first(std::in_place);
    ASSERT_TRUE(first->ok());
    DriveProcess drive(drive_args({"--time-scale", "20"}));
    ASSERT_TRUE(drive.call("notify_local", {{"region", "en"}, {"kind", "ucp_dm"}, {"count", 1}}).contains("ok"));
    ASSERT_TRUE(first->wait_for_notifies(1));
    const std::uint32_t former = first->notifies()[0].id;
    first.reset();

    // Another server takes the name once the bus has let the first one go.
    GDBusConnection* probe = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_TRUE(probe);
    auto name_owned = [probe] {
        GVariant* reply = g_dbus_connection_call_sync(
            probe, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
            g_variant_new("(s)", "org.freedesktop.Notifications"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000,
            nullptr, nullptr);
        gboolean owned = TRUE;
        if (reply) {
            g_variant_get(reply, "(b)", &owned);
            g_variant_unref(reply);
        }
        return owned != FALSE;
    };
    // The name is released once the first server's connection is gone; a busy bus may take a while.
    for (const gint64 until = g_get_monotonic_time() + 60 * G_USEC_PER_SEC; name_owned() && g_get_monotonic_time() < until;)
        g_usleep(10'000);
    g_object_unref(probe);
    RecordingNotificationServer second;
    ASSERT_TRUE(second.ok());
    second.invoke_action(former, "default");  // the new server's own notice with that number

    ASSERT_TRUE(drive.call("notify_local", {{"region", "en"}, {"kind", "ucp_ticket"}, {"count", 1}}).contains("ok"));
    ASSERT_TRUE(second.wait_for_notifies(1));
    const auto fresh = second.notifies()[0];
    EXPECT_EQ(fresh.replaces_id, 0u);
    second.invoke_action(fresh.id, "default");
    // Signals of one server arrive in order: the first page opened is the ticket's.
    EXPECT_EQ(wait_event(drive, "notify:open", std::chrono::seconds(60)), (json{{"route", "/support"}}));
    EXPECT_EQ(drive.finish(), 0);
}

TEST_F(PrivateBus, ScriptedDesktopHoldsToastsBack) {
    RecordingNotificationServer server;
    ASSERT_TRUE(server.ok());
    DriveProcess drive(drive_args({"--time-scale", "20"}));
    auto answer = DriveProcess::answer_of(drive.exchange({{"desktop", {{"foreground", "launcher"}}}}));
    EXPECT_TRUE(answer.contains("ok")) << answer;
    EXPECT_TRUE(drive.call("notify_local", {{"region", "bs"}, {"kind", "ucp_ticket"}, {"count", 2}}).contains("ok"));
    answer = DriveProcess::answer_of(drive.exchange({{"desktop", {{"foreground", "other"}, {"fullscreen", true}}}}));
    EXPECT_TRUE(answer.contains("ok")) << answer;
    EXPECT_EQ(drive.call("notify_status", json::object())["ok"]["quiet"], true);
    answer = DriveProcess::answer_of(drive.exchange({{"desktop", {{"foreground", "window"}}}}));
    EXPECT_TRUE(answer.contains("err")) << answer;
    EXPECT_TRUE(drive.call("notify_local", {{"region", "bs"}, {"kind", "ucp_ticket"}, {"count", 2}}).contains("ok"));
    ASSERT_TRUE(server.wait_for_notifies(1));
    EXPECT_EQ(server.notifies().size(), 1u);
    EXPECT_EQ(server.notifies()[0].summary, "Support ticket update (2)");
    EXPECT_EQ(server.notifies()[0].app_name, "KorviRP Vardel");

    // A scripted game process: the game watcher sees the game start.
    answer = DriveProcess::answer_of(drive.exchange({{"desktop", {{"gameRunning", true}}}}));
    EXPECT_TRUE(answer.contains("ok")) << answer;
    EXPECT_EQ(wait_event(drive, "game:state", std::chrono::seconds(60)), (json{{"running", true}}));
    EXPECT_EQ(drive.finish(), 0);
}

TEST_F(PrivateBus, MissingOrRefusingServer) {
    {
        DriveProcess drive(drive_args({"--sound-log", (work / "sounds.jsonl").string()}));
        EXPECT_EQ(drive.call("notify_test", json::object())["ok"], (json{{"shown", false}}));
        EXPECT_EQ(drive.finish(), 0);
        EXPECT_FALSE(std::filesystem::exists(work / "sounds.jsonl"));  // no toast, no chime
    }
    RecordingNotificationServer refusing({.actions = false, .markup = false, .refuse = true});
    ASSERT_TRUE(refusing.ok());
    DriveProcess drive(drive_args());
    EXPECT_EQ(drive.call("notify_test", json::object())["ok"], (json{{"shown", false}}));
    EXPECT_EQ(drive.finish(), 0);

    // The capabilities are read from the server: without "actions" call toasts get no buttons, without
    // "body-markup" texts go plain.
    shell::GdbusNotifier notifier;
    EXPECT_FALSE(notifier.supports_actions());
    EXPECT_FALSE(notifier.supports_markup());
}

TEST_F(PrivateBus, NotifierSpeaksTheProtocol) {
    RecordingNotificationServer server;
    ASSERT_TRUE(server.ok());
    shell::GdbusNotifier notifier;
    EXPECT_TRUE(notifier.supports_actions());
    EXPECT_TRUE(notifier.supports_markup());
    std::mutex m;
    std::vector<std::pair<std::uint32_t, std::string>> actions;
    std::vector<std::uint32_t> closed;
    notifier.set_handlers(
        [&](std::uint32_t id, const std::string& a) {
            std::lock_guard lock(m);
            actions.emplace_back(id, a);
        },
        [&](std::uint32_t id) {
            std::lock_guard lock(m);
            closed.push_back(id);
        });
    platform::DesktopNotice ring;
    ring.app_name = "Phone, KorviRP";
    ring.summary = "Incoming call";
    ring.body = "&lt;b&gt;";
    ring.actions = {{"default", "Open"}, {"dvn-answer", "Answer"}, {"dvn-decline", "Decline"}};
    ring.ringing = true;
    auto id = notifier.notify(ring);
    ASSERT_TRUE(id);
    auto call = server.notifies().at(0);
    EXPECT_EQ(call.hints, (json{{"sound-name", "phone-incoming-call"}, {"urgency", 2}}));
    EXPECT_EQ(call.actions,
              (std::vector<std::string>{"default", "Open", "dvn-answer", "Answer", "dvn-decline", "Decline"}));
    EXPECT_EQ(call.body, "&lt;b&gt;");
    ring.replaces_id = *id;
    EXPECT_EQ(notifier.notify(ring), id);
    notifier.close(*id);
    server.invoke_action(*id, "dvn-answer");
    server.dismiss(*id);
    testing::wait_for([&] {
        std::lock_guard lock(m);
        return !closed.empty();
    });
    std::lock_guard lock(m);
    EXPECT_EQ(actions, (std::vector<std::pair<std::uint32_t, std::string>>{{*id, "dvn-answer"}}));
    EXPECT_EQ(closed, std::vector<std::uint32_t>{*id});
    EXPECT_EQ(server.calls().back().method, "CloseNotification");
}

// Without a sound server the chime plays nothing and nothing waits for it.
TEST(PulseSoundPlayer, WithoutAServerNothingPlaysAndNothingHangs) {
    const char* before = std::getenv("PULSE_SERVER");
    const std::string saved = before ? before : "";
    ::setenv("PULSE_SERVER", "unix:/nonexistent/korvi-no-sound-server", 1);
    {
        shell::PulseSoundPlayer player;
        player.play_wav("alert_chime", notify::alert_chime_wav());
        player.play_wav("alert_chime", notify::alert_chime_wav());
        const std::uint8_t junk[] = {'R', 'I', 'F', 'F', 0xff, 0xff, 0xff, 0xff};
        player.play_wav("junk", junk);
    }  // joins its thread
    if (before)
        ::setenv("PULSE_SERVER", saved.c_str(), 1);
    else
        ::unsetenv("PULSE_SERVER");
}

}  // namespace
}  // namespace korvi

#endif
