// Chat events as notifications: the unread summary of the first READY with its counting rules, the
// chat identity READY stores, NOTIFY toasts and staff-space previews, and the chat call toast with its
// removal and its clicks.

#include <gtest/gtest.h>
#include <unistd.h>

#include "base/clock.hpp"
#include "base/game_running.hpp"
#include "chat/chat_alert_context.hpp"
#include "chat/chat_session.hpp"
#include "fakes/fake_desktop.hpp"
#include "fakes/test_app.hpp"
#include "notify/chat_notifications.hpp"
#include "notify/desktop_toasts.hpp"
#include "notify/notify_delivery.hpp"
#include "notify/notify_state.hpp"
#include "prefs/prefs_store.hpp"

namespace korvi::notify {
namespace {

using nlohmann::json;

// Feeds chat gateway events to the notification handler and looks at what reaches a fake
// notification server, the sound player and the interface's events. The first two tests cover the
// pure parts, counting unread items from a READY and wording the summary. The others use a fixture
// that resets the process-wide toast, alert and ringing-call state around each test and runs on a
// fake clock. In the call tests the stored ringing call id follows the toast: set when one is
// shown, gone when it is closed or clicked.
json dm(std::string id, int last_type, std::string last_id) {
    return {{"id", std::move(id)}, {"last_message", {{"type", last_type}, {"id", std::move(last_id)}}}};
}
// Takes the read id and the counts as raw JSON so that cases can pass null, negative, fractional
// or text values.
json read_state(std::string channel, json last_read, json unread, json mentions) {
    return {{"channel_id", std::move(channel)},
            {"last_read_id", std::move(last_read)},
            {"unread_count", std::move(unread)},
            {"mention_count", std::move(mentions)}};
}

TEST(UnreadSummary, CountingRules) {
    // A missed call is a dm whose last message has type 4 and an id above the last read one,
    // compared as numbers. In the first case 500 is above 400, so there is 1 call; it is taken out
    // of the dm's 3 unread, leaving 2, and channel 20 adds its 2 mentions, which makes 4. Mentions
    // in a dm (7) and unread messages outside one (99) do not count.
    struct Case {
        const char* name;
        json ready;
        std::uint32_t calls;
        std::uint32_t messages;
    } cases[] = {
        {"a missed call in a dm and mentions elsewhere",
         {{"dms", {dm("10", 4, "500")}},
          {"read_states", {read_state("10", "400", 3, 7), read_state("20", "1", 99, 2)}}},
         1,
         4},
        {"no unread but a newer call",
         {{"dms", {dm("10", 4, "+500")}}, {"read_states", {read_state("10", "400", 0, 0)}}},
         1,
         0},
        {"an older call is no missed call",
         {{"dms", {dm("10", 4, "300")}}, {"read_states", {read_state("10", "400", 3, 0)}}},
         0,
         3},
        {"another last message type",
         {{"dms", {dm("10", 0, "500")}}, {"read_states", {read_state("10", "400", 3, 0)}}},
         0,
         3},
        {"a dm without read state adds nothing", {{"dms", {dm("10", 4, "500")}}, {"read_states", json::array()}}, 0, 0},
        {"a later read state replaces an earlier",
         {{"dms", {dm("10", 0, "1")}}, {"read_states", {read_state("10", "0", 3, 0), read_state("10", "0", 5, 0)}}},
         0,
         5},
        {"caps", {{"read_states", {read_state("20", "x", 0, 50000), read_state("21", nullptr, 0, 2000)}}}, 0, 9999},
        {"bad counts are 0", {{"read_states", {read_state("20", "1", -5, 2.5), read_state("21", "1", 0, "3")}}}, 0, 0},
        {"not arrays", {{"dms", "x"}, {"read_states", {{"channel_id", "1"}}}}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // With 0 unread and a newer call the messages stay at 0 and do not go below it. The cap
        // case adds 50000 and 2000 and gets 9999, while counts that are not whole non-negative
        // numbers add 0.
        auto counts = unread_counts(c.ready);
        EXPECT_EQ(counts.calls, c.calls);
        EXPECT_EQ(counts.messages, c.messages);
    }
    json many_calls = {{"dms", json::array()}, {"read_states", json::array()}};
    for (int i = 0; i < 1500; ++i) {
        // Each dm gets a read state for the same id with 9 above 1, so all 1500 are missed calls
        // and the result shows the cap of 999.
        many_calls["dms"].push_back(dm(std::to_string(i + 1), 4, "9"));
        many_calls["read_states"].push_back(read_state(std::to_string(i + 1), "1", 0, 0));
    }
    EXPECT_EQ(unread_counts(many_calls).calls, 999u);
}

TEST(UnreadSummary, TextsInBothLanguages) {
    using L = prefs::Language;
    // A count of zero drops its half of the sentence, and the singular or plural is chosen for
    // each half by itself.
    EXPECT_EQ(unread_summary_text({1, 4}, L::en), "While you were away: 1 missed call, 4 new messages");
    EXPECT_EQ(unread_summary_text({2, 5}, L::en), "While you were away: 2 missed calls, 5 new messages");
    EXPECT_EQ(unread_summary_text({0, 1}, L::en), "While you were away: 1 new message");
    EXPECT_EQ(unread_summary_text({2, 5}, L::bs), "Dok te nije bilo: 2 propuštena poziva, 5 novih poruka");
    EXPECT_EQ(unread_summary_text({1, 0}, L::bs), "Dok te nije bilo: 1 propušten poziv");
    // Bosnian has three forms chosen by the last digits. Numbers ending in 1 take "nova poruka",
    // those ending in 2 to 4 take "nove poruke" and the rest "novih poruka". Endings 11, 12 and 14
    // belong to the last group, which is why 112 differs from 22.
    for (std::uint32_t n : {1u, 21u, 101u})
        EXPECT_EQ(unread_summary_text({0, n}, L::bs), "Dok te nije bilo: " + std::to_string(n) + " nova poruka");
    for (std::uint32_t n : {2u, 3u, 4u, 22u, 104u})
        EXPECT_EQ(unread_summary_text({0, n}, L::bs), "Dok te nije bilo: " + std::to_string(n) + " nove poruke");
    for (std::uint32_t n : {5u, 11u, 12u, 14u, 20u, 25u, 112u})
        EXPECT_EQ(unread_summary_text({0, n}, L::bs), "Dok te nije bilo: " + std::to_string(n) + " novih poruka");
    // Nothing missed gives no text.
    EXPECT_EQ(unread_summary_text({0, 0}, L::en), "");
}

// The toast and call state is shared by the whole process, so it is reset before and after each
// test. The app is declared last: it is built once the fakes exist and destroyed before them.
struct ChatNotifications : ::testing::Test {
    ChatNotifications() {
        reset_notify_state_for_tests();
        forget_toasts_for_tests();
        reset_context();
        base::set_clock(&clock);
    }
    ~ChatNotifications() override {
        // The app stops before the clock is removed and the shared state cleared, so none of its
        // work can touch them afterwards.
        t.stop();
        base::set_clock(nullptr);
        forget_toasts_for_tests();
        reset_notify_state_for_tests();
        reset_context();
    }
    static void reset_context() {
        auto& ctx = chat::chat_alert_context();
        // The ringing call's lock is taken below while this one is still held; other code that
        // needs both must use the same order.
        std::lock_guard<std::mutex> g(ctx.lock);
        ctx.staff_spaces.clear();
        ctx.summary_shown = false;
        ctx.focused_channel.reset();
        std::lock_guard<std::mutex> r(ringing_chat_call().lock);
        ringing_chat_call().call_id.reset();
    }
    void handle(std::string_view name, json data) { handle_chat_notification(*t.app, name, data); }
    std::optional<std::string> ringing() {
        // Copies the id out under the lock, so the caller holds no reference to shared state.
        std::lock_guard<std::mutex> g(ringing_chat_call().lock);
        return ringing_chat_call().call_id;
    }

    base::FakeClock clock{1'760'000'000'000};
    testing::FakeNotifier server;
    testing::FakeSoundPlayer sounds;
    testing::FakeWindows windows;
    testing::TestApp t;
};

TEST_F(ChatNotifications, FirstReadyShowsTheSummaryOnceAndStoresTheIdentity) {
    // Starts from values that READY must treat differently: the onboarding flag has to be
    // overwritten, the links have to survive.
    chat::with_chat_state([](chat::ChatState& s) {
        s.onboarding_required = true;
        s.links = json::array({{{"region", "en"}}});
    });
    // Carries no onboarding member, which is expected to store false.
    const json ready = {{"user", {{"id", "42"}}},
                        {"links", json::array()},
                        {"dms", {dm("10", 4, "500")}},
                        {"read_states", {read_state("10", "400", 3, 0), read_state("20", "1", 9, 2)}}};
    handle("READY", ready);
    auto shown = server.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].notice.summary, "Korvi Chat");
    EXPECT_EQ(shown[0].notice.body, "While you were away: 1 missed call, 4 new messages");
    EXPECT_EQ(shown[0].notice.app_name, "Korvi Chat");
    // The summary makes one sound, for one toast.
    EXPECT_EQ(sounds.plays(), 1);
    auto [user, onboarding, links] = chat::with_chat_state(
        [](chat::ChatState& s) { return std::make_tuple(s.user_id, s.onboarding_required, s.links); });
    EXPECT_EQ(user, std::string("42"));
    EXPECT_FALSE(onboarding);
    EXPECT_EQ(links, json::array({{{"region", "en"}}})) << "an empty links list leaves the stored ones";

    // The same unread data again, so only the memory that the summary was shown can hold it back.
    handle("READY", ready);
    EXPECT_EQ(server.shown().size(), 1u) << "a reconnect's READY never shows it again";
    // A click on the summary asks the interface to open the chat.
    server.click(shown[0].id);
    auto opened = t.events_named("korvichat:open");
    ASSERT_EQ(opened.size(), 1u);
}

TEST_F(ChatNotifications, NotifyToastsAndStaffMentions) {
    handle("READY", {{"spaces", {{{"id", "7"}, {"kind", "staff"}, {"channels", {{{"id", "100"}}}}}}}});
    // Channel 101 was not in READY; this event adds it to staff space 7, and the mention below
    // depends on that.
    handle("CHANNEL_CREATE", {{"space_id", "7"}, {"id", "101"}});
    const json mention = {{"kind", "mention"},         {"channel_id", "101"},
                          {"message_id", "5"},         {"from", {{"display_name", " Ana "}}},
                          {"preview", "secret plans"}, {"count", 250}};
    handle("NOTIFY", mention);
    ASSERT_EQ(server.shown().size(), 1u);
    // The sender's name is trimmed from " Ana " to "Ana", and the 250 in the event becomes 99.
    EXPECT_EQ(server.shown()[0].notice.body, "99 new from Ana") << "no preview, the count capped at 99";
    clock.advance(std::chrono::seconds(30));
    // A reply in the same staff channel, without a count, does show its preview.
    json reply = mention;
    reply["kind"] = "reply";
    reply.erase("count");
    handle("NOTIFY", reply);
    ASSERT_EQ(server.shown().size(), 2u);
    EXPECT_NE(server.shown()[1].notice.body.find("secret plans"), std::string::npos) << server.shown()[1].notice.body;
    // Neither an unknown kind nor data that is not an object may show a toast or throw.
    handle("NOTIFY", {{"kind", "unknown"}, {"channel_id", "1"}});
    handle("NOTIFY", json::array());
    EXPECT_EQ(server.shown().size(), 2u);
    EXPECT_TRUE(t.events_named("notify:event").empty()) << "chat notifications are not announced";

    // The channel leaves the staff space with its deletion.
    handle("CHANNEL_DELETE", {{"id", "101"}});
    clock.advance(std::chrono::seconds(30));
    // The same channel once more, now outside the staff space and with a count of 0: the mention
    // shows its preview.
    json again = mention;
    again["count"] = 0;
    handle("NOTIFY", again);
    ASSERT_EQ(server.shown().size(), 3u);
    EXPECT_NE(server.shown()[2].notice.body.find("secret plans"), std::string::npos);
}

TEST_F(ChatNotifications, CallRingToastItsRemovalAndItsClicks) {
    const json ring = {
        {"call", {{"id", "900"}, {"channel_id", "55"}}}, {"from", {{"display_name", "Ana"}}}, {"video", true}};
    // A call id that is not a number is refused. The missing sender is not the reason, since call
    // 902 below has none and is shown.
    handle("CALL_RING", {{"call", {{"id", "x"}, {"channel_id", "55"}}}});
    EXPECT_TRUE(server.shown().empty());

    // The active window carries this process's own id, which is how the launcher is recognised as
    // being in front.
    windows.set({}, platform::ActiveWindow{1, static_cast<std::int64_t>(::getpid()), "korvi", "korvi", false});
    handle("CALL_RING", ring);
    EXPECT_TRUE(server.shown().empty()) << "the launcher in front shows nothing";
    EXPECT_FALSE(ringing());
    // Without an active window the same event goes through, so the refused ring above has left
    // nothing behind that would block it.
    windows.set({}, std::nullopt);

    handle("CALL_RING", ring);
    ASSERT_EQ(server.shown().size(), 1u);
    const auto toast = server.shown()[0];
    EXPECT_EQ(toast.notice.summary, "Incoming video call");
    EXPECT_EQ(toast.notice.body, "Ana");
    EXPECT_EQ(toast.notice.app_name, "Korvi Chat");
    EXPECT_TRUE(toast.notice.ringing);
    EXPECT_EQ(ringing(), std::string("900"));

    // Neither an update that still says ringing nor the end of another call may close the toast;
    // only the end of call 900 does.
    handle("CALL_UPDATE", {{"id", "900"}, {"state", "ringing"}});
    handle("CALL_UPDATE", {{"id", "901"}, {"state", "ended"}});
    EXPECT_TRUE(server.closed().empty());
    handle("CALL_DELETE", {{"id", "900"}});
    ASSERT_EQ(server.closed().size(), 1u);
    EXPECT_FALSE(ringing());

    // A click on the body: the window comes up and the interface hears "open" at once, no request.
    handle("CALL_RING", {{"call", {{"id", "902"}, {"channel_id", "55"}}}, {"waiting", true}});
    ASSERT_EQ(server.shown().size(), 2u);
    EXPECT_FALSE(server.shown()[1].notice.ringing) << "a waiting call does not ring";
    EXPECT_EQ(server.shown()[1].notice.body, "Someone");
    server.click(server.shown()[1].id);
    auto actions = t.events_named("korvichat:call_action");
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].text, R"({"callId":"902","action":"open","ok":true,"video":false})");
    EXPECT_FALSE(ringing()) << "any click removes the ringing toast";
}

TEST_F(ChatNotifications, CallRingFollowsItsOwnRules) {
    // Quiet hours are set around the clock's own local minute, whatever the machine's time zone.
    const auto now = local_minute_of_day(base::now_unix_ms());
    // Adding 1440 keeps the sum from going negative before the remainder is taken: at minute 0,
    // five minutes earlier gives 1435.
    const auto at = [now](int d) { return static_cast<std::uint16_t>((now + d + 1440) % 1440); };
    // The start of the quiet hours belongs to them and the end does not, so from now to now + 1 is
    // quiet and a span ending now is over. From now - 1 to now - 2 wraps past midnight and covers
    // 1439 of the 1440 minutes.
    struct Case {
        const char* name;
        std::function<void(prefs::Prefs&)> set;
        bool shown;
        bool rings;
    } cases[] = {
        {"quiet hours now", [&](prefs::Prefs& p) { p.notifyQuietFrom = at(0), p.notifyQuietTo = at(1); }, false, false},
        {"quiet hours across midnight, all but the last minute",
         [&](prefs::Prefs& p) { p.notifyQuietFrom = at(-1), p.notifyQuietTo = at(-2); }, false, false},
        {"quiet hours ending now", [&](prefs::Prefs& p) { p.notifyQuietFrom = at(-5), p.notifyQuietTo = at(0); }, true,
         true},
        {"one end set: never quiet", [&](prefs::Prefs& p) { p.notifyQuietFrom = at(0); }, true, true},
        {"do not disturb", [](prefs::Prefs& p) { p.notifyDnd = true; }, false, false},
        {"notifications off", [](prefs::Prefs& p) { p.notifyEnabled = false; }, false, false},
        {"the chat switches play no part",
         [](prefs::Prefs& p) { p.chatNotify = {false, false, false, false, false, false, false, false}; }, true, true},
        {"sound off: shown without ringing", [](prefs::Prefs& p) { p.notifySound = false; }, true, false},
    };
    base::game_running_flag.store(true);  // a running game does not hold a call back either
    std::size_t shown = 0;
    int id = 1000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(prefs::update_prefs(*t.app, [&](prefs::Prefs& p) {
            // Each case starts from the defaults, or the switches of an earlier case would still
            // apply.
            p = prefs::default_prefs();
            c.set(p);
        }));
        // A new id for each case, so no call looks like a repeat of an earlier one.
        const std::string call = std::to_string(++id);
        {
            std::lock_guard<std::mutex> r(ringing_chat_call().lock);
            // An earlier case's toast is never closed here, so its id would still be stored and a
            // case that shows nothing would seem to ring.
            ringing_chat_call().call_id.reset();
        }
        handle("CALL_RING", {{"call", {{"id", call}, {"channel_id", "55"}}}, {"from", {{"display_name", "Ana"}}}});
        if (c.shown)
            ++shown;
        // The fake server keeps the toasts of all cases, so the expected number grows with each
        // one shown.
        ASSERT_EQ(server.shown().size(), shown);
        // The id is stored for a shown toast even when sound is off; "ringing" in the notice is a
        // separate matter and is checked below.
        EXPECT_EQ(ringing().has_value(), c.shown);
        if (c.shown) {
            EXPECT_EQ(server.shown().back().notice.ringing, c.rings);
        }
    }
    // The flag belongs to the whole process and would otherwise stay on for later tests.
    base::game_running_flag.store(false);
}

}  // namespace
}  // namespace korvi::notify
