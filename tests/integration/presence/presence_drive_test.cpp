// Discord presence from the outside: korvi-drive with a fake Discord on a Unix socket in a fixture
// runtime folder. The handshake comes first, then the launcher's activity; screens, the arcade round and
// the presence switch reach Discord at most once every 4 s; quitting never waits for a hung Discord.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "fakes/discord_peer.hpp"
#include "fakes/drive_process.hpp"
#include "fakes/test_support.hpp"

namespace {

using nlohmann::json;
using korvi::testing::DiscordPeer;
using korvi::testing::DriveProcess;
using namespace std::chrono_literals;

constexpr double scale = 4.0;  // the core's 4 s spacing lasts 1 s here

struct PresenceDrive {
    korvi::testing::TmpDir work;
    std::filesystem::path runtime = work / "runtime";
    std::filesystem::path data = work / "data";

    PresenceDrive() {
        std::filesystem::create_directories(runtime);
        std::filesystem::create_directories(data);
    }
    std::unique_ptr<DriveProcess> start(std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"--data-dir", data.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return std::make_unique<DriveProcess>(args,
                                              std::map<std::string, std::string>{{"XDG_RUNTIME_DIR", runtime.string()},
                                                                                 {"TMPDIR", runtime.string()}});
    }
};

std::size_t count_activities(const DiscordPeer& peer) { return peer.activities().size(); }

bool has_state(const std::vector<json>& activities, const std::string& state) {
    for (const auto& a : activities)
        if (a.is_object() && a.value("state", "") == state) return true;
    return false;
}

}  // namespace

TEST(PresenceDrive, ScreensArcadeSpacingAndTheSwitch) {
    PresenceDrive fx;
    DiscordPeer peer(fx.runtime);
    auto drive = fx.start({"--time-scale", std::to_string(scale)});
    ASSERT_TRUE(drive->running());

    // The first attempt comes 2 s (of the core's clock) after start: the handshake, then the launcher.
    ASSERT_TRUE(peer.wait_for([](const auto& f) { return f.size() >= 2; })) << "no activity arrived";
    auto frames = peer.frames();
    EXPECT_EQ(frames[0].opcode, 0u);
    EXPECT_EQ(frames[0].json["v"], 1);
    auto first = peer.activities().at(0);
    EXPECT_EQ(first["details"], "In the launcher");
    EXPECT_EQ(first["assets"]["small_text"], "Korvi 0.21.2");

    // The arcade's round.
    ASSERT_EQ(drive->call("presence_screen", {{"screen", {{"gravlox", {{"round", 3}}}}}})["ok"],
              nullptr);
    ASSERT_TRUE(peer.wait_for(
        [](const auto& f) { return has_state(DiscordPeer::activities_of(f), "Playing Gravlox (arcade), round 3"); }, 60s));

    // Five pages at once, more than 4 s (of the core's clock) after the round's send: at most two sends,
    // 4 s apart, the last one for the last page. The five requests go out together, so however slowly
    // this machine runs they reach the core within its spacing.
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(4500 / scale)));
    const std::size_t before = count_activities(peer);
    for (const char* page : {"wiki", "market", "events", "account", "support"}) drive->send_call("presence_screen", {{"screen", page}});
    for (int i = 0; i < 5; ++i) ASSERT_FALSE(drive->next_answer().is_null()) << "the driver went silent";
    ASSERT_TRUE(peer.wait_for(
        [](const auto& f) { return has_state(DiscordPeer::activities_of(f), "In the help centre"); }, 60s));
    // No third send: 6 s of the core's clock with nothing more to show for it.
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(6000 / scale)));
    std::vector<DiscordPeer::Frame> burst;
    for (const auto& f : peer.frames())
        if (f.opcode == 1 && f.json.value("cmd", "") == "SET_ACTIVITY") burst.push_back(f);
    burst.erase(burst.begin(), burst.begin() + static_cast<std::ptrdiff_t>(before));
    ASSERT_GE(burst.size(), 1u);
    ASSERT_LE(burst.size(), 2u);
    EXPECT_EQ(burst.back().json["args"]["activity"]["state"], "In the help centre");
    if (burst.size() == 2) {
        const auto gap = std::chrono::duration<double>(burst[1].at - burst[0].at).count() * scale;
        // Measured where Discord reads them: the first may have spent longer on its way than the second.
        EXPECT_GE(gap, 3.5) << "sends 4 s apart on the core's clock";
    }

    // Presence off: cleared, then closed. On again: a new connection at once.
    auto prefs = drive->call("get_prefs", json::object())["ok"];
    prefs["discordPresence"] = false;
    ASSERT_TRUE(drive->call("set_prefs", {{"prefs", prefs}}).contains("ok"));
    ASSERT_TRUE(peer.wait_for([](const auto& f) { return !f.empty() && f.back().opcode == 2; }, 60s));
    auto closing = peer.frames();
    ASSERT_GE(closing.size(), 2u);
    EXPECT_TRUE(closing[closing.size() - 2].json["args"]["activity"].is_null()) << "the activity is cleared first";
    prefs["discordPresence"] = true;
    ASSERT_TRUE(drive->call("set_prefs", {{"prefs", prefs}}).contains("ok"));
    ASSERT_TRUE(peer.wait_for(
        [](const auto& f) { return !f.empty() && f.back().connection == 2 && f.back().opcode == 1; }, 60s));
    EXPECT_EQ(peer.connections(), 2);
}

TEST(PresenceDrive, ClosingTheArcadeWindowGivesThePresenceBackToTheLauncher) {
    PresenceDrive fx;
    DiscordPeer peer(fx.runtime);
    auto drive = fx.start({"--time-scale", std::to_string(scale)});
    ASSERT_TRUE(drive->running());
    ASSERT_TRUE(peer.wait_for([](const auto& f) { return f.size() >= 2; })) << "no activity arrived";

    // The launcher window is on the wiki; the arcade window opens and its page reports round 1.
    ASSERT_EQ(drive->call("presence_screen", {{"screen", "wiki"}})["ok"], nullptr);
    ASSERT_EQ(drive->call("gravlox_window", {{"mode", "classic"}})["ok"], nullptr);
    auto answer = DriveProcess::answer_of(drive->exchange(
        {{"window", "gravlox"}, {"cmd", "presence_screen"}, {"args", {{"screen", {{"gravlox", {{"round", 1}}}}}}}}));
    ASSERT_EQ(answer["ok"], nullptr) << answer;
    ASSERT_TRUE(peer.wait_for(
        [](const auto& f) { return has_state(DiscordPeer::activities_of(f), "Playing Gravlox (arcade), round 1"); }, 60s));

    // The player closes the arcade window mid-round: its page never says it was left, and the presence
    // goes back to the launcher window's page all the same.
    answer = DriveProcess::answer_of(drive->exchange({{"window", "gravlox"}, {"cmd", "plugin:window|close"}, {"args", json::object()}}));
    ASSERT_EQ(answer["ok"], nullptr) << answer;
    ASSERT_TRUE(peer.wait_for(
        [](const auto& f) {
            const auto activities = DiscordPeer::activities_of(f);
            return !activities.empty() && activities.back().is_object() &&
                   activities.back().value("details", "") == "In the launcher" &&
                   activities.back().value("state", "") == "Reading the wiki";
        },
        60s))
        << "the presence stayed on the arcade's round";
}

TEST(PresenceDrive, QuittingDoesNotWaitForAHungDiscord) {
    PresenceDrive fx;
    DiscordPeer peer(fx.runtime, DiscordPeer::Mode::stall);
    // At half the speed the core's limits last twice as long here: the hung handshake 10 s, the wait
    // for the presence thread 800 ms.
    auto drive = fx.start({"--time-scale", "0.5"});
    // The thread is now stuck waiting for the handshake's answer, which never comes.
    ASSERT_TRUE(peer.wait_for([](const auto& f) { return !f.empty(); }, 60s));
    const auto asked = std::chrono::steady_clock::now();
    ASSERT_TRUE(drive->send({{"window", "main"}, {"cmd", "quit_app"}, {"args", json::object()}}));
    EXPECT_EQ(drive->wait_exit(60s), 0);
    // The wait for the presence thread, plus the driver's own exit; far less than the hung handshake.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s);
}

TEST(PresenceDrive, ClosingTheInputWithDiscordConnectedExitsCleanly) {
    PresenceDrive fx;
    DiscordPeer peer(fx.runtime);
    // The fault this guards showed in about half the runs, so the close is repeated.
    constexpr int runs = 8;
    for (int run = 1; run <= runs; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        auto drive = fx.start({"--time-scale", "10"});
        ASSERT_TRUE(drive->running());
        ASSERT_TRUE(peer.wait_for(
            [run](const auto& f) {
                for (const auto& frame : f)
                    if (frame.connection == run && frame.opcode == 1) return true;
                return false;
            },
            60s))
            << "the activity never arrived";
        EXPECT_EQ(drive->finish(), 0) << "the driver did not exit cleanly after its input closed";
        // On the way out the activity is cleared and the connection closed, before the driver ends.
        EXPECT_TRUE(peer.wait_for(
            [run](const auto& f) {
                return !f.empty() && f.back().connection == run && f.back().opcode == 2 && f.size() >= 2 &&
                       f[f.size() - 2].json["args"]["activity"].is_null();
            },
            60s))
            << "the activity was not cleared before the driver ended";
    }
}
