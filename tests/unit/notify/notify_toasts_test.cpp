/*
 * Runs the notification layer end to end against a fake notification server, sound player, window
 * list and clock: toasts and their buttons, what a click opens, the chime, the foreground lookup,
 * throttling and the commands. Events enter through direct calls or app commands, and the tests
 * read the outcome from what the fakes and the app's event log recorded. Time moves when a test
 * advances the clock, and parked toasts come out when it then calls toast_pump_tick. The layer
 * keeps state outside the fixture, so that state is reset around each test.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "base/clock.hpp"
#include "fakes/fake_desktop.hpp"
#include "fakes/test_app.hpp"
#include "notify/desktop_toasts.hpp"
#include "notify/notify_activation.hpp"
#include "notify/notify_delivery.hpp"
#include "notify/notify_state.hpp"

namespace korvi::notify {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Holds the fakes and the app for one test. Members are built before the constructor body runs and
// destroyed after the destructor body, so the global clock pointer is set once the clock exists
// and cleared while it still does. The app is declared last, so it is built after the fakes and
// goes away before them.
struct NotifyLayer : ::testing::Test {
    NotifyLayer() {
        // The recent list, the limiters and the toast tags would otherwise carry over and change
        // what the next test sees.
        reset_notify_state_for_tests();
        forget_toasts_for_tests();
        base::set_clock(&clock);
    }
    ~NotifyLayer() override {
        base::set_clock(nullptr);
        forget_toasts_for_tests();
        reset_notify_state_for_tests();
    }
    // Sends just the given options, and an option left out does not keep its earlier value: a
    // later call without notifyDnd switches it off again. The ASSERT leaves this helper only, so
    // the calling test carries on after a failed save.
    void set_prefs(json changes) {
        json p = json::object();
        for (auto& [k, v] : changes.items())
            p[k] = v;
        ASSERT_TRUE(t.call("set_prefs", {{"prefs", p}}).first);
    }

    base::FakeClock clock{1'760'000'000'000};
    testing::FakeNotifier server;
    testing::FakeSoundPlayer sounds;
    testing::FakeWindows windows;
    testing::TestApp t;
};

// Title and image name are the same for each window, so tests can vary visibility, title and area
// one at a time.
platform::TopLevelWindow game_window(std::uint64_t id, std::int64_t area) {
    platform::TopLevelWindow w;
    w.id = id;
    w.title = "FiveM";
    w.image_name = "FiveM_GTAProcess.exe";
    w.visible = true;
    w.area = area;
    return w;
}

TEST_F(NotifyLayer, PlainToastEscapesReplacesByTagAndClicks) {
    int clicks = 0;
    // The two callbacks add different amounts, so the final count tells which one answered.
    ASSERT_TRUE(show_toast({"dvnaaa", "<b>&x", "a\nb <i>", "Korvi\tChat"}, [&] { ++clicks; }));
    ASSERT_TRUE(show_toast({"dvnaaa", "second", "", "KorviRP"}, [&] { clicks += 10; }));
    ASSERT_TRUE(show_toast({"dvnbbb", "third", "", "KorviRP"}, [] {}));
    auto shown = server.shown();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].notice.summary, "&lt;b&gt;&amp;x");
    EXPECT_EQ(shown[0].notice.body, "a b &lt;i&gt;");
    EXPECT_EQ(shown[0].notice.app_name, "Korvi Chat");
    EXPECT_FALSE(shown[0].notice.ringing);
    EXPECT_EQ(shown[0].notice.replaces_id, 0u);
    EXPECT_EQ(shown[1].notice.replaces_id, shown[0].id);  // same tag: replaced
    EXPECT_EQ(shown[2].notice.replaces_id, 0u);

    server.click(shown[0].id, "something-else");
    server.click(shown[0].id);  // the replacing toast's callback answers
    server.click(999);          // not ours
    // Of the three clicks one counts, and it reaches the second toast's callback: 0 + 10. An
    // unknown action key and an unknown id are ignored.
    EXPECT_EQ(clicks, 10);
    // Dismissal drops the callback as well as the tag, so the next click adds nothing and the next
    // "dvnaaa" toast replaces nothing.
    server.dismiss(shown[0].id);
    server.click(shown[0].id);
    EXPECT_EQ(clicks, 10);
    ASSERT_TRUE(show_toast({"dvnaaa", "again", "", ""}, [] {}));
    EXPECT_EQ(server.shown().back().notice.replaces_id, 0u);  // gone, so a new one

    // A server that hands out an id again for another toast: the earlier tag no longer replaces it.
    server.reuse_next = server.shown()[2].id;  // "dvnbbb"'s id
    ASSERT_TRUE(show_toast({"dvneee", "fourth", "", ""}, [] {}));
    ASSERT_TRUE(show_toast({"dvnbbb", "fifth", "", ""}, [] {}));
    // Reusing the remembered id here would overwrite "fourth", which now owns it.
    EXPECT_EQ(server.shown().back().notice.replaces_id, 0u);

    // A server that shows plain text gets the text as typed: nothing there reads markup.
    server.markup = false;
    ASSERT_TRUE(show_toast({"dvnddd", "Tom & Jerry", "<b>&x\r\n", ""}, [] {}));
    EXPECT_EQ(server.shown().back().notice.summary, "Tom & Jerry");
    // Each control character turns into one space, so \r\n leaves two, and the end is not trimmed.
    EXPECT_EQ(server.shown().back().notice.body, "<b>&x  ");

    server.refuse = true;
    EXPECT_FALSE(show_toast({"dvnccc", "x", "", ""}, [] {}));
}

TEST_F(NotifyLayer, CallToastButtonsSoundAndRemoval) {
    std::vector<std::string> got;
    // The last field asks for ringing. The callback gets the action key, unlike the plain toast's
    // callback, which takes no argument.
    show_call_toast({"korviring", "Call", "Ann", "Korvi Chat", "Answer", "Decline", true},
                    [&](const std::string& a) { got.push_back(a); });
    auto call = server.shown().back();
    EXPECT_TRUE(call.notice.ringing);
    ASSERT_EQ(call.notice.actions.size(), 3u);
    EXPECT_EQ(call.notice.actions[1], (std::pair<std::string, std::string>{"dvn-answer", "Answer"}));
    server.click(call.id);
    server.click(call.id, "dvn-decline");
    server.click(call.id, "dvn-answer");
    server.click(call.id, "odd");
    // A click on the toast itself arrives as "dvn-open", the buttons under their own keys, and an
    // unknown key as an empty string instead of being ignored.
    EXPECT_EQ(got, (std::vector<std::string>{"dvn-open", "dvn-decline", "dvn-answer", ""}));

    {
        // The inner braces release the lock before the removals below, which depend on the same
        // slot.
        auto& slot = ringing_chat_call();
        std::lock_guard lock(slot.lock);
        slot.call_id = "77";
    }
    // The toast is closed only when the id matches the ringing call, so a late end of call 78
    // cannot take down the toast of call 77. Removing 77 twice closes it once.
    remove_chat_ring_toast("78");
    EXPECT_TRUE(server.closed().empty());
    remove_chat_ring_toast("77");
    EXPECT_EQ(server.closed(), std::vector<std::uint32_t>{call.id});
    remove_chat_ring_toast("77");
    EXPECT_EQ(server.closed().size(), 1u);

    server.actions = false;  // a server without buttons: the call toast has none
    show_call_toast({"dvnring", "Call", "Ann", "Phone", "Answer", "Decline", false}, [](const std::string&) {});
    EXPECT_TRUE(server.shown().back().notice.actions.empty());
    EXPECT_FALSE(server.shown().back().notice.ringing);
}

TEST_F(NotifyLayer, ActivationRoutes) {
    NotifyEvent e;
    const std::pair<const char*, const char*> kinds[] = {{"ucp_security", "/account"},
                                                         {"ucp_ticket", "/support"},
                                                         {"ucp_friend", "/friends"},
                                                         {"ucp_dm", "/messages"},
                                                         {"pm", "/messages"}};
    for (auto [kind, route] : kinds) {
        e.kind = kind;
        e.source = NotifySource::ucp;
        EXPECT_EQ(notification_activation(*t.app, e).route, route);
        EXPECT_FALSE(notification_activation(*t.app, e).payload);
    }
    e.source = NotifySource::phone;
    // The kind is still "pm" from the last row, so the phone source decides the route before the
    // kind does.
    EXPECT_EQ(notification_activation(*t.app, e).route, "/phone");

    e.source = NotifySource::chat;
    // A ref is split at its first colon and each half is read by itself; a half that is not a
    // number becomes null without spoiling the other. "1:2:3" leaves "2:3" as the message, which
    // is no number. The 20-digit channel is above the 64-bit maximum of 18446744073709551615, so
    // it is null too. Ids stay strings in the payload.
    const std::pair<std::optional<std::string>, const char*> refs[] = {
        {"123:456", R"({"channelId":"123","messageId":"456"})"},
        {std::nullopt, R"({"channelId":null,"messageId":null})"},
        {"123", R"({"channelId":"123","messageId":null})"},
        {"abc:456", R"({"channelId":null,"messageId":"456"})"},
        {"1:2:3", R"({"channelId":"1","messageId":null})"},
        {"99999999999999999999:1", R"({"channelId":null,"messageId":"1"})"}};
    for (const auto& [ref, payload] : refs) {
        e.ref = ref;
        auto a = notification_activation(*t.app, e);
        EXPECT_EQ(a.route, "/chat");
        ASSERT_TRUE(a.payload);
        EXPECT_EQ(a.payload->dump(), payload);
    }
}

TEST_F(NotifyLayer, GameClickRaisesTheGameElseOpensTheLauncher) {
    // The hidden and the untitled window are far larger than the rest, so they would win if the
    // lookup compared area before checking that a window is usable.
    platform::TopLevelWindow hidden = game_window(1, 9'000'000);
    hidden.visible = false;
    platform::TopLevelWindow untitled = game_window(2, 9'000'000);
    untitled.title.clear();
    windows.set({hidden, untitled, game_window(3, 100), game_window(4, 200), game_window(5, 200)}, std::nullopt);

    NotifyEvent game;
    game.kind = "pm";
    game.source = NotifySource::game;
    run_notification_activation(notification_activation(*t.app, game));
    EXPECT_EQ(windows.activated(), std::vector<std::uint64_t>{4});  // the largest; the first of equals
    EXPECT_TRUE(t.events_named("notify:open").empty());

    NotifyEvent ucp = game;
    ucp.source = NotifySource::ucp;  // never raises the game
    run_notification_activation(notification_activation(*t.app, ucp));
    // The count stays at 1 because the game windows are still listed and yet none was raised for
    // this source.
    EXPECT_EQ(windows.activated().size(), 1u);
    ASSERT_EQ(t.events_named("notify:open").size(), 1u);

    // The window list is unchanged since the first click, so the lookup succeeds and the
    // activation is what fails.
    windows.vanish_on_activate = true;  // the window went away under the lookup: the launcher opens
    run_notification_activation(notification_activation(*t.app, game));
    ASSERT_EQ(t.events_named("notify:open").size(), 2u);
    windows.vanish_on_activate = false;

    windows.set({}, std::nullopt);  // the game is gone: the launcher opens on the page
    run_notification_activation(notification_activation(*t.app, game));
    auto opened = t.events_named("notify:open");
    ASSERT_EQ(opened.size(), 3u);
    EXPECT_EQ(opened.back().text, R"({"route":"/messages"})");

    NotifyEvent chat;
    chat.kind = "chat_dm";
    chat.source = NotifySource::chat;
    chat.ref = "5:6";
    run_notification_activation(notification_activation(*t.app, chat));
    ASSERT_EQ(t.events_named("korvichat:open").size(), 1u);
    EXPECT_EQ(t.events_named("korvichat:open")[0].text, R"({"channelId":"5","messageId":"6"})");
    // A chat click has its own event, so the count of notify:open stays at 3.
    EXPECT_EQ(t.events_named("notify:open").size(), 3u);
}

TEST_F(NotifyLayer, ChimeOnlyWhenEverythingAllowsIt) {
    // sound is the toast's own flag, a condition apart from the two preference switches tested
    // below.
    auto pending = [](NotifySource source, bool sound) {
        PendingToast p;
        p.group_key = "k";
        p.event.kind = source == NotifySource::chat ? "chat_dm" : "pm";
        p.event.source = source;
        p.sound = sound;
        return p;
    };
    prefs::Prefs prefs;
    show_notification(*t.app, prefs, pending(NotifySource::game, true));
    EXPECT_EQ(sounds.plays(), 1);
    show_notification(*t.app, prefs, pending(NotifySource::game, false));
    EXPECT_EQ(sounds.plays(), 1);

    prefs::Prefs muted;
    muted.notifySound = false;
    show_notification(*t.app, muted, pending(NotifySource::game, true));
    prefs::Prefs chat_muted;
    chat_muted.chatNotify.sound = false;
    show_notification(*t.app, chat_muted, pending(NotifySource::chat, true));
    EXPECT_EQ(sounds.plays(), 1);
    show_notification(*t.app, chat_muted, pending(NotifySource::ucp, true));  // the chat switch is chat's only
    EXPECT_EQ(sounds.plays(), 2);

    platform::ActiveWindow fullscreen;
    fullscreen.fullscreen = true;
    // A fullscreen window marks the user as busy, which silences the chime but does not hold the
    // toast back.
    windows.set({}, fullscreen);
    EXPECT_TRUE(user_is_busy());
    show_notification(*t.app, prefs, pending(NotifySource::game, true));
    EXPECT_EQ(sounds.plays(), 2);
    // Without this reset the user would still count as busy, and the silence below would prove
    // nothing about refusal.
    windows.set({}, std::nullopt);

    server.refuse = true;  // a toast the server refused never chimes
    show_notification(*t.app, prefs, pending(NotifySource::game, true));
    EXPECT_EQ(sounds.plays(), 2);
    // Seven toasts were requested. The muted and fullscreen ones were shown silently, and the
    // refused one is the one missing.
    EXPECT_EQ(server.shown().size(), 6u);
}

TEST_F(NotifyLayer, ForegroundApp) {
    EXPECT_EQ(foreground_app(), Foreground::other);
    platform::ActiveWindow a;
    // The name has a build part in the middle, so the match cannot be on one fixed file name.
    a.image_name = "FiveM_b2944_GTAProcess.exe";
    windows.set({}, a);
    EXPECT_EQ(foreground_app(), Foreground::game);
    a.pid = ::getpid();  // our own window, whatever the name says
    windows.set({}, a);
    EXPECT_EQ(foreground_app(), Foreground::launcher);
    // The pid has to be cleared, since it outranks the name and would still report the launcher.
    a.pid = 0;
    a.image_name = "firefox-esr";
    windows.set({}, a);
    EXPECT_EQ(foreground_app(), Foreground::other);
}

TEST_F(NotifyLayer, DeliveryKeepsAnnouncesAndThrottles) {
    set_prefs({{"notifyMode", "always"}});
    // Two events more than the recent list holds, so ids 1 and 2 fall out and 3 is the oldest
    // left. Each event is still announced, including those whose toast is folded.
    for (std::uint64_t i = 1; i <= 52; ++i) {
        NotifyEvent e;
        e.id = i;
        e.kind = "ucp_dm";
        e.source = NotifySource::ucp;
        deliver_notification(*t.app, e);
    }
    EXPECT_EQ(t.events_named("notify:event").size(), 52u);
    EXPECT_EQ(t.events_named("notify:event")[0].text,
              R"({"id":1,"region":"en","kind":"ucp_dm","source":"ucp","from":null,"ref":null,"preview":null,"at":0})");
    auto recent = recent_newest_first();
    ASSERT_EQ(recent.size(), 50u);
    EXPECT_EQ(recent.front().id, 52u);
    EXPECT_EQ(recent.back().id, 3u);
    EXPECT_EQ(server.shown().size(), 1u);  // one key: the rest folded

    clock.advance(20s);
    toast_pump_tick(*t.app);
    ASSERT_EQ(server.shown().size(), 2u);
    // The first event was shown at once and the other 51 were folded under the same key, so a
    // single toast with that count replaces it.
    EXPECT_EQ(server.shown()[1].notice.summary, "New control panel message (51)");
    EXPECT_EQ(server.shown()[1].notice.replaces_id, server.shown()[0].id);

    // With the launcher in front nothing is shown, yet the notification is kept and announced.
    platform::ActiveWindow ours;
    ours.pid = ::getpid();
    windows.set({}, ours);
    NotifyEvent e;
    e.kind = "pm";
    deliver_notification(*t.app, e);
    EXPECT_EQ(server.shown().size(), 2u);
    EXPECT_EQ(recent_newest_first().front().kind, "pm");
}

TEST_F(NotifyLayer, PumpDecidesAgainAndSetPrefsDiscardsParked) {
    set_prefs({{"notifyMode", "always"}});
    auto local = [&](const char* kind) {
        return t.call("notify_local", {{"region", "bs"}, {"kind", kind}, {"count", 3}});
    };
    // The first inbox toast is shown. The second waits for its key's cool-down, and the ticket
    // waits although its key is new, because toasts are also spaced from one another.
    ASSERT_TRUE(local("ucp_inbox").first);
    ASSERT_TRUE(local("ucp_inbox").first);
    ASSERT_TRUE(local("ucp_ticket").first);
    ASSERT_EQ(server.shown().size(), 1u);
    EXPECT_EQ(server.shown()[0].notice.summary, "New message in your inbox (3)");  // the command's count
    EXPECT_EQ(server.shown()[0].notice.app_name, "KorviRP Vardel");

    clock.advance(3s);
    // Three seconds are enough for the spacing between toasts but not for the cool-down of one
    // key.
    toast_pump_tick(*t.app);  // the ticket: the inbox key is still on cool-down
    ASSERT_EQ(server.shown().size(), 2u);
    EXPECT_EQ(server.shown()[1].notice.summary, "Support ticket update");

    // Do-not-disturb would block the parked inbox toast, so the save throws it away. The 30
    // seconds that follow would otherwise have made it due.
    set_prefs({{"notifyMode", "always"}, {"notifyDnd", true}});
    clock.advance(30s);
    toast_pump_tick(*t.app);
    EXPECT_EQ(server.shown().size(), 2u);  // discarded by the save

    set_prefs({{"notifyMode", "always"}});
    // The first is shown, as the third toast of this test, and the second is parked.
    ASSERT_TRUE(local("ucp_friend").first);
    ASSERT_TRUE(local("ucp_friend").first);
    set_prefs({{"notifyMode", "tabbed_out"}});  // parked and kept...
    platform::ActiveWindow ours;
    ours.pid = ::getpid();
    windows.set({}, ours);
    clock.advance(30s);
    toast_pump_tick(*t.app);  // ...but dropped: the launcher is in front now
    EXPECT_EQ(server.shown().size(), 3u);
    windows.set({}, std::nullopt);
    // The launcher is no longer in front and still nothing appears: a toast refused when it comes
    // due is dropped, not parked again.
    clock.advance(30s);
    toast_pump_tick(*t.app);
    EXPECT_EQ(server.shown().size(), 3u);
}

TEST_F(NotifyLayer, Commands) {
    auto [ok, status] = t.call("notify_status", json::object());
    ASSERT_TRUE(ok);
    // The parsed reply lists its keys alphabetically because nlohmann::json sorts them; the raw
    // text below shows the order the command really writes.
    EXPECT_EQ(status.dump(),
              R"({"bs":"signed_out","en":"signed_out","quiet":false,"recent":[],"supported":true,"vc":"signed_out"})");
    auto [ok_text, status_text] = t.call_text("notify_status", json::object());
    EXPECT_EQ(status_text,
              R"({"supported":true,"en":"signed_out","bs":"signed_out","vc":"signed_out","quiet":false,"recent":[]})");

    // The lambda returns the message by value, so it outlives the temporary reply.
    auto err = [&](json args) { return t.call("notify_local", std::move(args)).second["message"]; };
    // The kind is checked before the count: both are bad here and the kind is reported. "pm" can
    // come from the stream but not through this command. Counts from 1 to 99 are accepted.
    EXPECT_EQ(err({{"region", "en"}, {"kind", "pm"}, {"count", 0}}), "Unknown notification kind");
    EXPECT_EQ(err({{"region", "en"}, {"kind", "ucp_dm"}, {"count", 0}}), "Bad count");
    EXPECT_EQ(err({{"region", "en"}, {"kind", "ucp_dm"}, {"count", 100}}), "Bad count");
    EXPECT_TRUE(t.call("notify_local", {{"region", "en"}, {"kind", "ucp_dm"}, {"count", 99}}).first);
    EXPECT_EQ(server.shown().back().notice.summary, "New control panel message (99)");
    EXPECT_EQ(server.shown().back().notice.body, "99 new");

    // A region's first state is announced even when it is signed_out, which stream_state reported
    // before; the same state again is not.
    EXPECT_EQ(stream_state(Region::vc), StreamState::signed_out);
    set_stream_state(*t.app, Region::vc, StreamState::signed_out);
    set_stream_state(*t.app, Region::vc, StreamState::signed_out);
    set_stream_state(*t.app, Region::vc, StreamState::live);
    set_stream_state(*t.app, Region::vc, StreamState::live);
    auto states = t.events_named("notify:state");
    // Of four calls two are announced, the first state and the change to live.
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[0].text, R"({"region":"vc","state":"signed_out"})");
    EXPECT_EQ(states[1].text, R"({"region":"vc","state":"live"})");
    // A minute rules out the limiters as the reason why the next toast is missing. The command
    // still succeeds when the live stream makes it do nothing.
    clock.advance(60s);
    EXPECT_TRUE(t.call("notify_local", {{"region", "vc"}, {"kind", "ucp_dm"}, {"count", 2}}).first);
    EXPECT_EQ(server.shown().size(), 1u);  // the live stream delivers these itself
    EXPECT_EQ(t.call("notify_status", json::object()).second["vc"], "live");

    // The sample toast ignores the rules and the limiters.
    set_prefs({{"notifyEnabled", false}, {"language", "bs"}, {"region", "vc"}});
    // Notifications are switched off, and the sample is shown all the same, in the saved language
    // and under the saved region's name.
    auto [test_ok, answer] = t.call("notify_test", json::object());
    ASSERT_TRUE(test_ok);
    EXPECT_EQ(answer, (json{{"shown", true}}));
    EXPECT_EQ(server.shown().back().notice.summary, "Nova privatna poruka");
    EXPECT_EQ(server.shown().back().notice.body, "Korvi: Ovako izgleda obavijest.");
    EXPECT_EQ(server.shown().back().notice.app_name, "Vardel Voice");
    EXPECT_TRUE(recent_newest_first().empty());
    server.refuse = true;
    // A refusal by the server is reported in the reply's shown member.
    EXPECT_EQ(t.call("notify_test", json::object()).second, (json{{"shown", false}}));
}

}  // namespace
}  // namespace korvi::notify
