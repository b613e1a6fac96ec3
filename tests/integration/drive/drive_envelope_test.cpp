// korvi-drive from the outside: request lines it cannot use are answered with an error line and the
// driver carries on; crafted links never reach the desktop opener; and the time scale reaches the
// core's timers, so the end of the failed-login throttle's window can be waited for.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "config/app_config.hpp"
#include "fakes/drive_process.hpp"
#include "fakes/portal_stand_in.hpp"
#include "fakes/test_support.hpp"

namespace {

using nlohmann::json;
using korvi::testing::DriveProcess;

TEST(DriveEnvelope, CallerFieldsOfTheWrongTypeAnswerAnErrorLine) {
    korvi::testing::TmpDir work;
    DriveProcess drive({"--data-dir", (work / "data").string()});
    for (const char* line : {R"({"id": 1, "window": 5, "cmd": "app_info", "args": {}})",
                             R"({"id": 2, "window": null, "cmd": "app_info", "args": {}})",
                             R"({"id": 3, "origin": ["korvi://localhost"], "cmd": "app_info", "args": {}})",
                             R"({"id": 4, "origin": false, "cmd": "app_info", "args": {}})"}) {
        SCOPED_TRACE(line);
        ASSERT_TRUE(drive.send_line(line));
        auto answer = drive.next_line();
        while (answer && !answer->contains("id")) answer = drive.next_line();  // start-up lines
        ASSERT_TRUE(answer) << "the driver ended";
        EXPECT_EQ((*answer)["id"], json::parse(line)["id"]);
        ASSERT_TRUE((*answer)["err"].is_string()) << *answer;
        EXPECT_NE((*answer)["err"].get<std::string>().find("\"window\" and \"origin\""), std::string::npos);
    }
    // Still serving, and a foreign origin written as a text is judged by the command channel.
    EXPECT_EQ(drive.call("app_info", json::object())["ok"]["os"], "linux");
    ASSERT_TRUE(drive.send_line(R"({"id": 9, "origin": "https://evil.example", "cmd": "app_info"})"));
    auto foreign = drive.next_line();
    while (foreign && !foreign->contains("id")) foreign = drive.next_line();  // events of the start-up
    ASSERT_TRUE(foreign);
    EXPECT_EQ(*foreign, json({{"id", 9}, {"err", "Command app_info not allowed by ACL"}}));
    EXPECT_EQ(drive.finish(), 0);
}

TEST(DriveEnvelope, AuthorityTricksNeverReachTheOpener) {
    korvi::testing::TmpDir work;
    const auto opened = work / "opened.txt";
    const std::string invite(korvi::config::hosts::discord_invite);
    {
        DriveProcess drive({"--data-dir", (work / "data").string(), "--opener-log", opened.string()});
        for (const std::string& url : {"https://" + invite + ":443:8443/abc", "https://" + invite + ":443:evil.example/abc",
                                       "https://" + invite + ":443.evil.example/abc"}) {
            SCOPED_TRACE(url);
            EXPECT_EQ(drive.call("open_external", {{"url", url}})["err"],
                      json({{"kind", "invalid"}, {"message", "Only plain HTTPS links can be opened"}}));
            EXPECT_EQ(drive.call("chat_open_link", {{"url", url}})["err"],
                      json({{"kind", "invalid"}, {"message", "That link cannot be opened"}}));
        }
        EXPECT_EQ(drive.finish(), 0);
    }
    EXPECT_EQ(korvi::testing::read_file(opened), "");
}

// Five refused sign-ins close the region for two minutes of the core's clock; at ten times the speed
// the refusal counts down in scaled seconds and the window ends after twelve real seconds.
TEST(DriveTimeScale, TheThrottleWindowEndsOnTheScaledClock) {
    korvi::testing::PortalStandIn portal;
    korvi::testing::TmpDir work;
    std::vector<std::string> args = {"--data-dir", (work / "data").string(), "--ca",
                                     portal.server().ca_file().string(), "--time-scale", "10"};
    for (const auto& [from, to] : portal.server().connect_map()) {
        args.push_back("--connect");
        args.push_back(from + "=" + to);
    }
    DriveProcess drive(args);
    const std::string login = "/api/launcher/login";
    const json sign_in = {{"region", "en"}, {"identifier", "ana@example.org"}, {"password", "wrong horse"}};
    portal.answer_json("POST", login, {{"error", "Wrong e-mail or password"}}, 401);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(drive.call("api_login", sign_in)["err"]["kind"], "bad_credentials");

    const std::regex refusal(R"(Too many attempts\. Try again in (\d+) seconds\.)");
    auto seconds_left = [&]() -> int {
        json answer = drive.call("api_login", sign_in);
        if (answer["err"]["kind"] != "rate_limited") return 0;
        std::smatch m;
        const std::string text = answer["err"]["message"];
        return std::regex_match(text, m, refusal) ? std::stoi(m[1]) : -1;
    };
    const int first = seconds_left();
    ASSERT_GT(first, 0);
    ASSERT_LE(first, 120);
    // Two real seconds, measured by this test: a slow machine only makes the time between the two
    // answers longer.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const int later = seconds_left();
    ASSERT_GT(later, 0);
    EXPECT_LE(later, first - 15) << "two real seconds are twenty on the scaled clock";
    EXPECT_EQ(portal.requests_to(login).size(), 5u);

    // The window ends (within twelve real seconds; on the system clock it would take two minutes, far
    // past the wait's limit): the next attempt is sent again (and refused by the portal).
    int left = later;
    korvi::testing::wait_for([&] {
        left = seconds_left();
        return left <= 0;
    });
    EXPECT_EQ(left, 0);
    EXPECT_EQ(portal.requests_to(login).size(), 6u);
    EXPECT_EQ(drive.finish(), 0);
}

}  // namespace
