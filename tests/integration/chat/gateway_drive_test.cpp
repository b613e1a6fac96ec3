// The chat gateway from the outside: korvi-drive with the test keyring (a saved chat session) and a
// faster clock, pointed at the gateway stand-in with --connect and --ca. One run walks a connection's
// life: the upgrade and the exact IDENTIFY, READY and a dispatch reaching the interface, a send from
// the interface reaching the gateway, the scripted idle time turning the presence idle, a frame echoing the token kept away from the interface, a dropped
// connection resumed with the highest sequence, missing heartbeat acknowledgements ending in 4900 and
// another resume, and a 4011 that shows "outdated" and does not reconnect.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/app_config.hpp"
#include "fakes/drive_process.hpp"
#include "fakes/gateway_stand_in.hpp"
#include "fakes/test_keyring.hpp"
#include "fakes/test_support.hpp"

namespace {

using nlohmann::json;
using korvi::testing::DriveProcess;
using korvi::testing::GatewayStandIn;
using namespace std::chrono_literals;

constexpr const char* gateway_chat_token = "gateway_chat_token_0123456789";
constexpr int time_scale = 5;

json dispatch(const char* name, int seq, json d) { return {{"op", 0}, {"t", name}, {"s", seq}, {"d", std::move(d)}}; }

/// Reads the driver's lines until an event satisfies `match`; every line read is kept in `seen`. Fails
/// once the driver has written nothing for `quiet`: a slow machine only makes a long run of events take
/// longer, and it keeps writing meanwhile. Ten minutes in all is the outer bound.
bool await_event(DriveProcess& drive, std::vector<json>& seen, const std::function<bool(const json&)>& match,
                 std::chrono::milliseconds quiet = 60s) {
    for (const auto& l : seen)
        if (l.contains("event") && match(l)) return true;
    const auto give_up = std::chrono::steady_clock::now() + 10min;
    while (std::chrono::steady_clock::now() < give_up) {
        auto line = drive.next_line(quiet);
        if (!line) return false;
        seen.push_back(*line);
        if (line->contains("event") && match(*line)) return true;
    }
    return false;
}

bool is_state(const json& line, const char* state) {
    return line["event"] == "korvichat:state" && line["payload"] == state;
}
bool is_chat_event(const json& line, const char* name) {
    return line["event"] == "korvichat:event" && line["payload"].value("t", "") == name;
}

std::vector<std::string> drive_args(const GatewayStandIn& gateway, const korvi::testing::TmpDir& work) {
    std::filesystem::create_directories(work / "data");
    std::vector<std::string> args = {"--keyring", "--data-dir", (work / "data").string(), "--ca",
                                     gateway.ca_file().string(), "--time-scale", std::to_string(time_scale)};
    for (const auto& [from, to] : gateway.connect_map()) {
        args.push_back("--connect");
        args.push_back(from + "=" + to);
    }
    return args;
}

TEST(GatewayDrive, IdentifiesDispatchesResumesTimesOutAndStopsOnOutdated) {
    if (!korvi::testing::test_keyring_ready()) GTEST_SKIP() << "needs the test runner's keyring (tools/test.sh)";
    korvi::testing::SavedSessions keyring(gateway_chat_token, "en_backend_token_0123456789");
    ASSERT_TRUE(keyring.ok);

    GatewayStandIn gateway;
    GatewayStandIn::Script first;
    first.after_identify = {dispatch("READY", 1, {{"session_id", "sess-1"}, {"user", {{"id", "5"}}}}),
                            dispatch("MESSAGE_CREATE", 2, {{"id", "90"}, {"content", "hello"}})};
    GatewayStandIn::Script silent;  // resumes, then never acknowledges a heartbeat
    silent.after_resume = {dispatch("RESUMED", 8, json::object())};
    silent.ack_heartbeats = false;
    GatewayStandIn::Script outdated;
    outdated.after_resume = {dispatch("RESUMED", 9, json::object())};
    outdated.close_after_resume = 4011;
    gateway.script({first, silent, outdated});

    korvi::testing::TmpDir work;
    DriveProcess drive(drive_args(gateway, work));
    std::vector<json> lines;

    // Live delivery on; READY and the message reach the interface.
    json status = drive.call("korvichat_status", json::object());
    ASSERT_TRUE(status.contains("ok")) << status;
    EXPECT_EQ(status["ok"]["protocolVersion"], 1);
    lines = drive.events;
    ASSERT_TRUE(await_event(drive, lines, [](const json& l) { return is_chat_event(l, "MESSAGE_CREATE"); }));
    EXPECT_TRUE(await_event(drive, lines, [](const json& l) { return is_chat_event(l, "READY"); }));
    EXPECT_TRUE(await_event(drive, lines, [](const json& l) { return is_state(l, "ready"); }));

    // The upgrade and the exact IDENTIFY.
    const auto upgrades = gateway.upgrades();
    ASSERT_GE(upgrades.size(), 1u);
    EXPECT_EQ(upgrades[0].target, "/v1/gateway?v=1");
    const std::string version(korvi::config::app_version);
    EXPECT_EQ(upgrades[0].headers.at("user-agent"), "Korvi-Launcher/" + version + " (linux)");
    EXPECT_EQ(upgrades[0].headers.at("x-korvi-client"), "launcher/" + version);
    EXPECT_EQ(upgrades[0].headers.count("authorization"), 0u);
    const auto identify = gateway.frames_with_op(2);
    ASSERT_EQ(identify.size(), 1u);
    EXPECT_EQ(identify[0].frame,
              json({{"op", 2},
                    {"d", {{"capabilities", {{"calls", true}, {"screen", false}, {"video", true}}},
                           {"client", {{"name", "korvi-launcher"}, {"os", "linux"}, {"version", version}}},
                           {"presence", {{"status", "online"}}},
                           {"token", gateway_chat_token}}}}));

    // A send from the interface reaches the gateway.
    json typed = drive.call("korvichat_send", {{"op", 4}, {"d", {{"channel_id", "42"}}}});
    EXPECT_EQ(typed["ok"], nullptr) << typed;
    ASSERT_TRUE(gateway.wait_until([](const auto& log) {
        for (const auto& r : log)
            if (r.frame.is_object() && r.frame.value("op", -1) == 4) return r.frame["d"] == json({{"channel_id", "42"}});
        return false;
    }));

    // Ten minutes away from the keyboard: the idle watcher's next pass shows the player idle.
    ASSERT_TRUE(drive.send({{"idle", 700}}));
    json idle = drive.next_answer();
    EXPECT_EQ(idle["ok"], nullptr) << idle;
    EXPECT_TRUE(gateway.wait_until([](const auto& log) {
        for (const auto& r : log)
            if (r.frame.is_object() && r.frame.value("op", -1) == 3) return r.frame["d"] == json({{"status", "idle"}});
        return false;
    }));

    // A frame that echoes the token is never parsed, but its sequence counts; then the connection drops.
    ASSERT_TRUE(gateway.send(dispatch("MESSAGE_CREATE", 7, {{"content", gateway_chat_token}})));
    ASSERT_TRUE(gateway.send(dispatch("TYPING_START", 3, {{"channel_id", "42"}})));
    ASSERT_TRUE(await_event(drive, lines, [](const json& l) { return is_chat_event(l, "TYPING_START"); }));
    ASSERT_TRUE(gateway.close(std::nullopt));

    // The next connection resumes with the highest sequence seen; no acknowledgement comes, so two
    // heartbeats go out and the client closes with 4900.
    ASSERT_TRUE(gateway.wait_until([](const auto& log) {
        for (const auto& r : log)
            if (r.connection == 2 && r.closed) return true;
        return false;
    }));
    const auto resumes = gateway.frames_with_op(6);
    ASSERT_GE(resumes.size(), 1u);
    EXPECT_EQ(resumes[0].connection, 2);
    EXPECT_EQ(resumes[0].frame, json({{"op", 6}, {"d", {{"s", 7}, {"session_id", "sess-1"}, {"token", gateway_chat_token}}}}));
    int heartbeats_on_second = 0;
    for (const auto& r : gateway.frames_with_op(1))
        if (r.connection == 2) ++heartbeats_on_second;
    EXPECT_EQ(heartbeats_on_second, 2);
    std::optional<std::uint16_t> second_close;
    for (const auto& r : gateway.received())
        if (r.connection == 2 && r.closed) second_close = r.close_code;
    EXPECT_EQ(second_close, std::optional<std::uint16_t>(4900));

    // The third connection resumes again (the timeout kept the resume data), then is told the client is
    // outdated: the state shows it and no further connection is made.
    ASSERT_TRUE(await_event(drive, lines, [](const json& l) { return is_state(l, "outdated"); }));
    ASSERT_GE(gateway.frames_with_op(6).size(), 2u);
    EXPECT_EQ(gateway.frames_with_op(6)[1].connection, 3);
    EXPECT_EQ(gateway.frames_with_op(6)[1].frame["d"]["s"], 8);
    // Nothing is announced when no connection is made: 15 s pass on the driver's clock, far longer than
    // any wait before a reconnection, and no connection follows.
    std::this_thread::sleep_for(std::chrono::milliseconds(15'000 / time_scale));
    EXPECT_EQ(gateway.connections(), 3);

    EXPECT_EQ(drive.finish(), 0);
    while (auto line = drive.next_line(1s)) lines.push_back(*line);
    for (const auto& l : lines) {
        EXPECT_EQ(l.dump().find(gateway_chat_token), std::string::npos) << "the token never reaches the interface: " << l;
        EXPECT_FALSE(is_chat_event(l, "MESSAGE_CREATE") && l["payload"]["d"].value("content", "") != "hello") << l;
    }
}

TEST(GatewayDrive, ReplaysInOrderLimitsPresenceAndStartsOverAfterOverflow) {
    if (!korvi::testing::test_keyring_ready()) GTEST_SKIP() << "needs the test runner's keyring (tools/test.sh)";
    korvi::testing::SavedSessions keyring(gateway_chat_token, "en_backend_token_0123456789");
    ASSERT_TRUE(keyring.ok);

    GatewayStandIn gateway;
    GatewayStandIn::Script first;
    first.after_identify = {dispatch("READY", 1, {{"session_id", "sess-2"}}),
                            dispatch("MESSAGE_CREATE", 2, {{"id", "1"}}), dispatch("MESSAGE_CREATE", 3, {{"id", "2"}}),
                            dispatch("MESSAGE_CREATE", 4, {{"id", "3"}})};
    GatewayStandIn::Script again;
    again.after_identify = {dispatch("READY", 1, {{"session_id", "sess-3"}})};
    gateway.script({first, again});
    korvi::testing::TmpDir work;
    DriveProcess drive(drive_args(gateway, work));
    std::vector<json> lines;
    auto names_since = [&](std::size_t from) {
        std::vector<std::string> names;
        for (std::size_t i = from; i < drive.events.size(); ++i)
            if (drive.events[i]["event"] == "korvichat:event")
                names.push_back(drive.events[i]["payload"]["t"].get<std::string>() + "/" +
                                drive.events[i]["payload"]["d"].value("id", ""));
        return names;
    };

    // Once everything has arrived, each status call replays READY and the three events, in order.
    ASSERT_TRUE(drive.call("korvichat_status", json::object()).contains("ok"));
    lines = drive.events;
    ASSERT_TRUE(await_event(drive, lines, [](const json& l) {
        return is_chat_event(l, "MESSAGE_CREATE") && l["payload"]["d"]["id"] == "3";
    }));
    for (int round = 0; round < 2; ++round) {
        const auto before = drive.events.size();
        json status = drive.call("korvichat_status", json::object());
        EXPECT_EQ(status["ok"], json::parse(R"({"state":"ready","protocolVersion":1})")) << status;
        EXPECT_EQ(names_since(before),
                  (std::vector<std::string>{"READY/", "MESSAGE_CREATE/1", "MESSAGE_CREATE/2", "MESSAGE_CREATE/3"}));
    }

    // Six presence changes within a minute: five go out.
    for (const char* status : {"dnd", "online", "idle", "dnd", "online", "idle"})
        EXPECT_EQ(drive.call("korvichat_send", {{"op", 3}, {"d", {{"status", status}}}})["ok"], nullptr);
    ASSERT_TRUE(gateway.wait_until([](const auto& log) {
        int n = 0;
        for (const auto& r : log) n += r.frame.is_object() && r.frame.value("op", -1) == 3;
        return n == 5;
    }));
    // The sixth waits for the minute to end: 5 s on the driver's clock pass without it.
    std::this_thread::sleep_for(std::chrono::milliseconds(5'000 / time_scale));
    ASSERT_EQ(gateway.frames_with_op(3).size(), 5u);
    EXPECT_EQ(gateway.frames_with_op(3)[4].frame, json::parse(R"({"d":{"status":"online"},"op":3})"));

    // 2,001 events overflow the store: the next status call replays nothing and starts over (close 1000,
    // then a fresh IDENTIFY whose READY reaches the interface live).
    for (int i = 0; i < 2001; ++i) ASSERT_TRUE(gateway.send(dispatch("TYPING_START", 10 + i, {{"channel_id", "42"}})));
    // Live delivery is on: wait until the last of them reached the interface.
    std::size_t typing_seen = 0;
    ASSERT_TRUE(await_event(drive, lines, [&](const json& l) {
        if (is_chat_event(l, "TYPING_START")) ++typing_seen;
        return typing_seen >= 2001;
    })) << typing_seen;
    const auto before = drive.events.size();
    EXPECT_TRUE(drive.call("korvichat_status", json::object()).contains("ok"));
    EXPECT_TRUE(names_since(before).empty());
    ASSERT_TRUE(gateway.wait_until([](const auto& log) {
        for (const auto& r : log)
            if (r.connection == 1 && r.closed) return r.close_code == std::optional<std::uint16_t>(1000);
        return false;
    }));
    ASSERT_TRUE(gateway.wait_until([](const auto& log) {
        for (const auto& r : log)
            if (r.connection == 2 && r.frame.is_object() && r.frame.value("op", -1) == 2) return true;
        return false;
    }));
    EXPECT_TRUE(gateway.frames_with_op(6).empty()) << "a restart identifies afresh";
    ASSERT_TRUE(await_event(drive, lines, [](const json& l) {
        return is_chat_event(l, "READY") && l["payload"]["d"]["session_id"] == "sess-3";
    }));
    EXPECT_EQ(drive.finish(), 0);
}

TEST(GatewayDrive, RefusedUpgradesShowTheirState) {
    if (!korvi::testing::test_keyring_ready()) GTEST_SKIP() << "needs the test runner's keyring (tools/test.sh)";
    korvi::testing::SavedSessions keyring(gateway_chat_token, "en_backend_token_0123456789");
    ASSERT_TRUE(keyring.ok);

    GatewayStandIn gateway;
    GatewayStandIn::Script refused;
    refused.refuse_status = 426;
    gateway.script({refused});
    korvi::testing::TmpDir work;
    DriveProcess drive(drive_args(gateway, work));
    std::vector<json> lines;
    ASSERT_TRUE(await_event(drive, lines, [](const json& l) { return is_state(l, "outdated"); }));
    // 15 s on the driver's clock pass without another attempt (nothing announces one that is not made).
    std::this_thread::sleep_for(std::chrono::milliseconds(15'000 / time_scale));
    EXPECT_EQ(gateway.connections(), 1);
    EXPECT_TRUE(gateway.received().empty());
    EXPECT_EQ(drive.finish(), 0);
}

}  // namespace
