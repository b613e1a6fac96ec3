// The phone presence heartbeat against the account-portal stand-in: attach, detach, a character
// change in one pass, a missing phone route slowing the retries, and saved preferences waking the task.

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "api/backend_request.hpp"
#include "base/clock.hpp"
#include "fakes/portal_stand_in.hpp"
#include "fakes/test_app.hpp"
#include "http/http_client.hpp"
#include "notify/phone_presence.hpp"
#include "prefs/prefs_store.hpp"
#include "session/session_secrets.hpp"

namespace korvi::notify {
namespace {

using nlohmann::json;
using testing::PortalStandIn;
using namespace std::chrono_literals;

// The tests run the heartbeat pass against a fake portal and compare two things: the requests the
// portal logged and the attached character the process remembers. The fixture points the
// process-wide clock, HTTP client and session token at its fakes and puts them back afterwards. A
// typical test saves preferences with phone(), runs one pass to its end with pass(), then reads
// the log with heartbeats(), which also empties it. The last test runs the spawned task instead
// and follows it by counting the waits it begins on the fake clock.
constexpr std::string_view presence_token = "phone_token_0123456789abcdef";

std::string heartbeat(int character) {
    return "/api/launcher/phone/" + std::to_string(character) + "/heartbeat";
}

class PhonePresence : public ::testing::Test {
protected:
    PhonePresence() {
        // The attached entry outlives a fixture, so it is reset here and again in the destructor;
        // otherwise a pass could start by detaching a character from another test.
        reset_phone_attached_for_tests();
        // A wake-up left by an earlier test (an expired session wakes every phone task) is dropped.
        for (auto r : base::all_regions)
            (void)api::phone_wakeup(r).try_take();
        base::set_clock(&clock);
        http::TestSeams seams;
        seams.connect = portal.server().connect_map();
        seams.extra_ca_file = portal.server().ca_file().string();
        http::http_client().set_test_seams(seams);
        // Both characters used below are accepted by default; a test that needs a failure replaces
        // the answer for its own path.
        for (int c : {12, 15})
            portal.answer_json("POST", heartbeat(c), {{"ok", true}});
        EXPECT_TRUE(session::store_session_token(base::Region::en, presence_token));
    }
    ~PhonePresence() override {
        // The app stops first, while the clock, portal and HTTP seams that a spawned task uses are
        // still in place.
        t.stop();
        for (auto r : base::all_regions)
            session::forget_session_token(r);
        http::http_client().set_test_seams(std::nullopt);
        base::set_clock(nullptr);
        reset_phone_attached_for_tests();
    }
    // Only the switch and the choice for region en are written, the region that pass() runs.
    void phone(bool on, std::optional<std::uint32_t> character) {
        ASSERT_TRUE(prefs::update_prefs(*t.app, [&](prefs::Prefs& p) {
            p.phoneOn = on;
            p.phoneCharacterEn = character;
        }));
    }
    // Blocks until the coroutine has finished on the app's runtime, so its requests are already
    // logged on return. The result is the delay the pass asks for before the next one.
    std::chrono::seconds pass() {
        auto f =
            boost::asio::co_spawn(t.runtime.executor(), phone_pass(*t.app, base::Region::en), boost::asio::use_future);
        EXPECT_EQ(f.wait_for(20s), std::future_status::ready);
        return f.get();
    }
    /// The heartbeats the portal saw since the last call, as "<character> <body>".
    std::vector<std::string> heartbeats() {
        std::vector<std::string> out;
        for (const auto& r : portal.requests()) {
            EXPECT_EQ(PortalStandIn::bearer_of(r), std::string(presence_token));
            out.push_back(r.path + " " + r.body);
        }
        // Emptying the log makes each call cover only the passes since the previous one.
        portal.clear_log();
        return out;
    }

    // Members are destroyed in reverse order, so the app goes before the portal and the clock it
    // was set up with.
    base::FakeClock clock{1'760'000'000'000};
    PortalStandIn portal;
    testing::TestApp t;
};

TEST_F(PhonePresence, AttachChangeAndDetach) {
    phone(true, 12);
    EXPECT_EQ(pass(), 60s);
    EXPECT_EQ(heartbeats(), (std::vector<std::string>{heartbeat(12) + R"( {"attach":true})"}));
    EXPECT_EQ(phone_attached(base::Region::en), 12);

    phone(true, 15);
    EXPECT_EQ(pass(), 60s);
    EXPECT_EQ(heartbeats(),
              (std::vector<std::string>{heartbeat(12) + R"( {"attach":false})", heartbeat(15) + R"( {"attach":true})"}))
        << "detach 12 then attach 15 in one pass";
    EXPECT_EQ(phone_attached(base::Region::en), 15);

    // Character 15 stays chosen, so the switch alone must cause the detach.
    phone(false, 15);
    pass();
    EXPECT_EQ(heartbeats(), (std::vector<std::string>{heartbeat(15) + R"( {"attach":false})"}));
    EXPECT_FALSE(phone_attached(base::Region::en));
    // With the entry gone there is nothing left to detach, so a second pass stays silent.
    pass();
    EXPECT_TRUE(heartbeats().empty());
}

TEST_F(PhonePresence, CharactersThatDoNotCount) {
    // No choice, zero, and one past the largest signed 32-bit value all count as no character. The
    // largest value itself, 2'147'483'647, is accepted below.
    for (std::optional<std::uint32_t> c : {std::optional<std::uint32_t>{}, std::optional<std::uint32_t>{0u},
                                           std::optional<std::uint32_t>{2'147'483'648u}}) {
        phone(true, c);
        pass();
        EXPECT_TRUE(heartbeats().empty());
    }
    prefs::Prefs p;
    p.phoneCharacterVc = 2'147'483'647u;
    EXPECT_EQ(chosen_phone_character(p, base::Region::vc), 2'147'483'647);
    EXPECT_FALSE(chosen_phone_character(p, base::Region::bs));
}

TEST_F(PhonePresence, SigningOutForgetsWithoutARequestAndFailuresKeepTheEntry) {
    phone(true, 12);
    pass();
    heartbeats();
    // A 500 keeps the usual 60 s delay, while a 404 stretches it to 1800 s; neither clears the
    // attached entry.
    portal.answer_json("POST", heartbeat(12), {{"error", "Down"}}, 500);
    EXPECT_EQ(pass(), 60s);
    EXPECT_EQ(phone_attached(base::Region::en), 12) << "a failed heartbeat leaves the entry";
    portal.answer_json("POST", heartbeat(12), {{"error", "No phone"}}, 404);
    EXPECT_EQ(pass(), 1800s);
    EXPECT_EQ(phone_attached(base::Region::en), 12);
    // Drops the two failed heartbeats from the log, so the check after signing out sees only later
    // requests.
    heartbeats();

    session::forget_session_token(base::Region::en);
    pass();
    EXPECT_TRUE(heartbeats().empty()) << "no session: nothing is sent";
    EXPECT_FALSE(phone_attached(base::Region::en));
}

TEST_F(PhonePresence, SavedPreferencesWakeTheTask) {
    phone(true, 12);
    // The count is taken before the task starts, so its first wait cannot be missed. A new wait
    // means that a pass has ended, which makes the log ready to read; the later checks add one for
    // each further pass.
    const auto waits = clock.waits_begun();
    spawn_phone_task(*t.app, base::Region::en);
    ASSERT_TRUE(clock.await_waits_begun(waits, 10s));
    EXPECT_EQ(heartbeats().size(), 1u);
    // Saving the preferences runs the next pass at once, without the minute going by.
    json p = {{"phoneOn", true}, {"phoneCharacterEn", 15}};
    ASSERT_TRUE(t.call("set_prefs", {{"prefs", p}}).first);
    ASSERT_TRUE(clock.await_waits_begun(waits + 1, 10s));
    EXPECT_EQ(heartbeats(), (std::vector<std::string>{heartbeat(12) + R"( {"attach":false})",
                                                      heartbeat(15) + R"( {"attach":true})"}));
    // Otherwise the heartbeat repeats every minute.
    clock.advance(60s);
    ASSERT_TRUE(clock.await_waits_begun(waits + 2, 10s));
    EXPECT_EQ(heartbeats(), (std::vector<std::string>{heartbeat(15) + R"( {"attach":true})"}));
}

}  // namespace
}  // namespace korvi::notify
