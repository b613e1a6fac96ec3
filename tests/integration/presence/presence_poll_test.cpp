// The presence poll against the account-portal stand-in: one cycle fetches the launched server's
// status and, for a signed-in region, the backend's view of the player, and hands both to the presence
// thread cleaned as the thread expects; a missing presence route switches that request off for the run.

#include <gtest/gtest.h>

#include <future>
#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <nlohmann/json.hpp>

#include "base/clock.hpp"
#include "base/game_running.hpp"
#include "base/last_launch.hpp"
#include "channels/presence_channel.hpp"
#include "fakes/portal_stand_in.hpp"
#include "fakes/test_app.hpp"
#include "http/http_client.hpp"
#include "prefs/prefs_store.hpp"
#include "presence/presence_poll.hpp"
#include "session/session_secrets.hpp"

namespace korvi::presence {
namespace {

using nlohmann::json;
using testing::PortalStandIn;
using M = channels::PresenceMsg;
using namespace std::chrono_literals;

// The tests store this as a region's session token; the first one also expects it back unchanged
// as the bearer of the presence request.
constexpr std::string_view token = "poll_token_0123456789abcdef";

// Points the process's HTTP client at the portal and collects what a poll sends into rx. The
// members exist before the constructor body runs, so the portal can already give its connect map
// and CA file there.
class PresencePoll : public ::testing::Test {
protected:
    PresencePoll() {
        http::TestSeams seams;
        seams.connect = portal.server().connect_map();
        seams.extra_ca_file = portal.server().ca_file().string();
        http::http_client().set_test_seams(seams);
        // The availability flag outlives a test, and a 404 from the presence route switches it
        // off. Without this reset a later test would see the status request alone.
        reset_presence_api_available();
        rx = channels::open_presence_channel();
    }
    // The sender, the session tokens and the HTTP seams live outside the fixture, so they are
    // undone here and the next test does not inherit them. The body runs before the members are
    // destroyed, so the client lets go of the portal's seams while the portal still exists.
    ~PresencePoll() override {
        channels::clear_presence_sender();
        for (auto r : base::all_regions) session::forget_session_token(r);
        http::http_client().set_test_seams(std::nullopt);
        t.stop();
    }
    void show_character(bool on) {
        ASSERT_TRUE(prefs::update_prefs(*t.app, [on](prefs::Prefs& p) { p.discordShowCharacter = on; }));
    }
    // Runs one poll on the app's executor and blocks until it is done, so requests and messages
    // can be checked right after. On a timeout the assertion returns before get(), which would
    // otherwise block without limit; get() also rethrows what the coroutine threw.
    void cycle(base::Region region) {
        auto f = boost::asio::co_spawn(t.runtime.executor(), presence_poll_cycle(*t.app, region), boost::asio::use_future);
        ASSERT_EQ(f.wait_for(20s), std::future_status::ready);
        f.get();
    }
    // Takes what is queued without waiting, so call it after cycle(). Each call empties the
    // channel, and a second call returns only what arrived since.
    std::vector<M> messages() {
        std::vector<M> out;
        while (auto m = rx.try_recv()) out.push_back(std::move(*m));
        return out;
    }

    PortalStandIn portal;
    testing::TestApp t;
    channels::PresenceReceiver rx;
};

TEST_F(PresencePoll, StatusThenTheCharacterCleaned) {
    ASSERT_TRUE(session::store_session_token(base::Region::bs, token));
    show_character(true);
    // 5,000,000,000 players do not fit in 32 bits. The count must stop at 4,294,967,295; plain
    // truncation would give 705,032,704.
    portal.answer_json("GET", "/api/public/server-status",
                       {{"online", true}, {"players", 5'000'000'000}, {"maxPlayers", 128}, {"queue", 2}});
    // Sixty letters and a control character must come out as 48 letters. The job loses both 0x1F
    // and the two-byte U+0085, leaving "Medic". Its literal is split after \x1f because the d that
    // follows is a hex digit and would join the escape.
    const std::string sixty(60, 'a');
    portal.answer_json("GET", "/api/launcher/presence",
                       {{"inGame", true}, {"character", {{"name", sixty + "\x01"}, {"job", "Me\x1f" "dic\xc2\x85"}}}});
    cycle(base::Region::bs);

    auto seen = portal.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(PortalStandIn::region_of(seen[0]), base::Region::bs);
    EXPECT_EQ(seen[0].target, "/api/public/server-status");
    // The status request goes out without the token even though this region has one stored.
    EXPECT_EQ(seen[0].headers.count("authorization"), 0u);
    EXPECT_EQ(seen[1].target, "/api/launcher/presence?character=1");
    EXPECT_EQ(PortalStandIn::bearer_of(seen[1]), std::string(token));

    auto msgs = messages();
    ASSERT_EQ(msgs.size(), 2u);
    auto* status = std::get_if<M::ServerStatus>(&msgs[0].value);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->region, base::Region::bs);
    EXPECT_EQ(status->status, (channels::ServerStatus{true, 4'294'967'295u, 128, 2}));
    auto* who = std::get_if<M::Character>(&msgs[1].value);
    ASSERT_TRUE(who && who->character);
    EXPECT_EQ(who->character->name, std::string(48, 'a'));
    EXPECT_EQ(who->character->job, "Medic");
    EXPECT_TRUE(who->character->in_game);
}

// A presence answer of the wrong shape still yields a Character message. Each field is judged
// alone: one of the wrong type falls back to no value, or to false for inGame, while its valid
// neighbours are kept.
TEST_F(PresencePoll, AnswersOfTheWrongShape) {
    ASSERT_TRUE(session::store_session_token(base::Region::en, token));
    portal.answer_json("GET", "/api/public/server-status", {{"online", true}});
    struct Case {
        const char* name;
        bool show;
        json answer;
        // An empty initialiser means no name, no job and not in game. With "not shown" the portal
        // sends a name and job anyway, and both must be dropped while inGame stays true. A name of
        // control characters alone becomes no name, but a job of two spaces is kept.
        channels::PresenceCharacter want;
    } cases[] = {
        {"not shown", false, {{"inGame", true}, {"character", {{"name", "Ana"}, {"job", "Medic"}}}}, {std::nullopt, std::nullopt, true}},
        {"an array", true, json::array({{{"inGame", true}}}), {}},
        {"inGame as 1", true, {{"inGame", 1}, {"character", {{"name", "Ana"}}}}, {"Ana", std::nullopt, false}},
        {"inGame as text", true, {{"inGame", "true"}}, {}},
        {"numeric job, no name", true, {{"character", {{"job", 7}, {"name", nullptr}}}}, {}},
        {"job without name", true, {{"character", {{"job", "Medic"}}}}, {std::nullopt, "Medic", false}},
        {"only control characters", true, {{"character", {{"name", "\x01\x02\x7f"}, {"job", "  "}}}},
         {std::nullopt, "  ", false}},
        {"character not an object", true, {{"character", "Ana"}, {"inGame", false}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        show_character(c.show);
        portal.answer_json("GET", "/api/launcher/presence", c.answer);
        // The request log and the channel carry over from case to case; both are emptied so the
        // exact counts below belong to this cycle alone.
        portal.clear_log();
        messages();
        cycle(base::Region::en);
        auto seen = portal.requests_to("/api/launcher/presence");
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].target, c.show ? "/api/launcher/presence?character=1" : "/api/launcher/presence");
        auto msgs = messages();
        // The status message comes first and the character second, which is why index 1 is read
        // below.
        ASSERT_EQ(msgs.size(), 2u);
        auto* who = std::get_if<M::Character>(&msgs[1].value);
        ASSERT_TRUE(who && who->character);
        EXPECT_EQ(*who->character, c.want);
    }
}

TEST_F(PresencePoll, FailuresSendNothingAndAMissingRouteIsNotAskedAgain) {
    ASSERT_TRUE(session::store_session_token(base::Region::vc, token));
    portal.answer_json("GET", "/api/public/server-status", {{"error", "down"}}, 503);
    portal.answer_json("GET", "/api/launcher/presence", {{"error", "Not found"}}, 404);
    cycle(base::Region::vc);
    EXPECT_TRUE(messages().empty()) << "a failed status and a failed presence send nothing";
    // Two requests show that the 503 on the status did not stop the presence request.
    EXPECT_EQ(portal.requests().size(), 2u);
    EXPECT_FALSE(presence_api_available());

    // The status route works again while the presence route would still answer 404, so a single
    // request shows that the poll itself held back.
    portal.answer_json("GET", "/api/public/server-status", {{"online", false}});
    portal.clear_log();
    cycle(base::Region::vc);
    auto seen = portal.requests();
    ASSERT_EQ(seen.size(), 1u) << "only the status, for the rest of the run";
    EXPECT_EQ(seen[0].target, "/api/public/server-status");
    EXPECT_EQ(messages().size(), 1u);

    // Without a session only the status is fetched.
    reset_presence_api_available();
    portal.clear_log();
    // The token was stored for vc only, and the availability flag was just reset, so the lack of a
    // session is the one reason left for skipping the presence request.
    cycle(base::Region::en);
    ASSERT_EQ(portal.requests().size(), 1u);
    EXPECT_EQ(PortalStandIn::region_of(portal.requests()[0]), base::Region::en);
}

// Polling is active while the game runs or for less than 180 s after a launch. The clock is faked,
// so both sides of that limit are tested without waiting.
TEST(PresencePollActive, GameOrARecentLaunch) {
    base::FakeClock clock;
    base::set_clock(&clock);
    base::clear_last_launch();
    base::game_running_flag = false;
    EXPECT_FALSE(presence_poll_active()) << "no game, no launch";
    base::game_running_flag = true;
    EXPECT_TRUE(presence_poll_active());
    // With the game flag off again, the recorded launch alone has to keep the poll active.
    base::game_running_flag = false;
    base::record_last_launch(base::Region::bs);
    // The argument is the fallback: en is passed but the recorded bs wins, and once the launch is
    // cleared the vc passed below comes back.
    EXPECT_EQ(base::last_launched_region(base::Region::en), base::Region::bs);
    clock.advance(179s);
    EXPECT_TRUE(presence_poll_active()) << "179 s after a launch";
    clock.advance(1s);
    EXPECT_FALSE(presence_poll_active()) << "180 s after a launch";
    base::clear_last_launch();
    EXPECT_EQ(base::last_launched_region(base::Region::vc), base::Region::vc);
    // The fake clock is a local of this test, so the global pointer must be dropped before it goes
    // out of scope.
    base::set_clock(nullptr);
}

}  // namespace
}  // namespace korvi::presence
