// The link, navigation, new-window and media policy, and the small commands that go with it, through
// the dispatcher of a real App on the headless shell with an opener that records what it was given.

#include <gtest/gtest.h>

#include "app/app.hpp"
#include "config/app_config.hpp"
#include "channels/presence_channel.hpp"
#include "base/clock.hpp"
#include "base/json_strict.hpp"
#include "fakes/test_app.hpp"
#include "links/game_window.hpp"
#include "links/link_policy.hpp"
#include "links/links_texts.hpp"
#include "platform/screen_capture.hpp"

namespace korvi::links {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The opener at the end of both link paths. A URI is noted before the outcome is decided, so a
// failing open leaves its entry too, and an empty list proves that a link was stopped earlier.
class RecordingOpener : public platform::Opener {
public:
    base::Status open_uri(std::string_view uri) override {
        opened.emplace_back(uri);
        if (fail) return base::Error::local("no browser");
        return {};
    }
    base::Status open_path(std::string_view) override { return {}; }
    bool has_scheme_handler(std::string_view) override { return false; }
    std::vector<std::string> opened;
    bool fail = false;
};

// Runs commands against a started app with a fake clock, so time limits are tested by advancing
// the clock instead of waiting.
class LinksTest : public ::testing::Test {
protected:
    struct Pieces : testing::NoKeyring {
        using Opener = RecordingOpener;
    };

    LinksTest() {
        // The fake clock goes in before the app starts, which is why t_ is built with start off.
        // The media grants are shared by the whole process, so what an earlier test left open is
        // closed here.
        base::set_clock(&clock_);
        t_.start();
        media_grants().close_media();
        media_grants().set_screen_share(false);
        media_grants().set_screen_capture_hooked(false);
    }
    ~LinksTest() override {
        // The app stops while the fake clock is still installed. The clock is then taken out,
        // because clock_ is a member and the global pointer would outlive it.
        t_.stop();
        base::set_clock(nullptr);
    }

    // Calls a synchronous command; answers {ok, answer}.
    std::pair<bool, json> call(std::string_view name, json args) {
        EXPECT_TRUE(t_.app->dispatcher().has(name)) << name;
        auto [ok, text] = t_.call_text(name, std::move(args), {});
        // The text is kept because parsing into nlohmann::json sorts members by name; a test that
        // cares about the written order compares raw_.
        raw_ = text;
        return {ok, json::parse(text)};
    }

    // The answer of a command that ran and refused. Arguments that cannot be read are answered
    // with a plain string instead, as the media tests below show.
    static json error(base::ErrorKind kind, std::string_view message) {
        return json{{"kind", std::string(base::error_kind_name(kind))}, {"message", std::string(message)}};
    }

    std::string raw_;  // the last answer's text, members in the order they were written
    base::FakeClock clock_;
    testing::BasicTestApp<Pieces> t_{{.argv = {}, .start = false}};
};

// An allowed link already in its final spelling, so the opener is expected to receive exactly this
// text.
const std::string discord_invite = "https://" + std::string(config::hosts::discord_invite) + "/korvi";

TEST(ValidateExternalLink, ChecksRunInOrder) {
    const std::string wiki = "https://" + std::string(config::hosts::wiki);
    // Fills the link to exactly the limit: host part, one slash, then the rest. Were the limit 100
    // and the host part 25 bytes, 74 letters would follow, as 25 + 1 + 74 = 100. One more letter,
    // in a later case, is too long.
    std::string exact(max_link_bytes - wiki.size() - 1, 'a');
    struct Case {
        std::string link;
        std::string_view error;  // empty: opens
    };
    // Length is judged first, then whether the text parses, then scheme, port and user name, then
    // the host. The overlong http link breaks two rules and is answered for its length; the wiki
    // host over http is on the allowed list yet fails on its scheme. Subdomains of an allowed host
    // and a trailing dot are refused. "https:nohost" gets as far as the host check, so a missing
    // "//" does not make it malformed.
    const Case cases[] = {
        {discord_invite, ""},
        {wiki + "/" + exact, ""},
        {wiki + ":443/x", ""},
        {"HTTPS://WWW.KORVI.DROVANEL.NET/", ""},
        {"https://fivem.net/", ""},
        {wiki + "/" + exact + "a", texts::link_too_long},
        {"http://" + std::string(max_link_bytes, 'a'), texts::link_too_long},
        {"just words", texts::malformed_link},
        {"http://" + std::string(config::hosts::wiki) + "/", texts::plain_https_only},
        {"javascript:alert(1)", texts::plain_https_only},
        {"file:///etc/passwd", texts::plain_https_only},
        {wiki + ":8443/x", texts::plain_https_only},
        {"https://me@" + std::string(config::hosts::wiki) + "/", texts::plain_https_only},
        {"https://discord.example/korvi", texts::link_not_allowed},
        {"https://evil." + std::string(config::hosts::discord) + "/", texts::link_not_allowed},
        {"https://" + std::string(config::hosts::discord) + "./", texts::link_not_allowed},
        {"https://" + std::string(config::hosts::files) + "/", texts::link_not_allowed},
        {"https:nohost", texts::link_not_allowed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link.substr(0, 80));
        auto r = validate_external_link(c.link);
        if (c.error.empty()) {
            // The message is evaluated when the check fails, so reading error() here does not
            // touch a result that holds a link.
            EXPECT_TRUE(r) << r.error().message;
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), base::Error::invalid(c.error));
        }
    }
}

TEST(ValidateChatLink, LooserRules) {
    // Hosts are not tied to a list here, but they need a dot inside: an IPv4 address passes,
    // localhost does not. Ports 80 and 443 are both accepted with either scheme, while 8080 is
    // not. The long host has 250 + 4 = 254 characters. Whatever the reason, the refusal has the
    // same text.
    const std::pair<std::string, bool> cases[] = {
        {"https://example.org/page?q=1", true},
        {"http://example.org/", true},
        {"https://example.org:80/", true},
        {"http://example.org:443/", true},
        {"https://192.168.1.10/", true},
        {"http://example.org:8080/", false},
        {"https://localhost/", false},
        {"https://example.org./", false},
        {"https://user:pw@example.org/", false},
        {"ftp://example.org/", false},
        {"https://" + std::string(250, 'a') + ".org/", false},
        {"https://example.org/" + std::string(max_link_bytes, 'a'), false},
        {"not a link", false},
    };
    for (const auto& [link, ok] : cases) {
        SCOPED_TRACE(link.substr(0, 80));
        auto r = validate_chat_link(link);
        EXPECT_EQ(static_cast<bool>(r), ok);
        // error() is read when the link really was refused; a link that was wrongly accepted has
        // already failed the comparison above.
        if (!ok && !r) {
            EXPECT_EQ(r.error(), base::Error::invalid(texts::chat_link_refused));
        }
    }
}

// Text after the host and port that is not a path: the parser reads "discord.gg:443" as host and port
// and the rest as a path, which would join the host once the default port is dropped.
TEST_F(LinksTest, AuthorityTricksNeverReachTheOpener) {
    const std::string invite(config::hosts::discord_invite);
    // Take the third link: with ":443" dropped as the default port, the leftover
    // ".evil.example/abc" would continue the host name and lead to another site. In the last one
    // the invite host and 443 are merely user name and password, and the real host comes after the
    // "@".
    const std::string tricks[] = {
        "https://" + invite + ":443:8443/abc",
        "https://" + invite + ":443:evil.example/abc",
        "https://" + invite + ":443.evil.example/abc",
        "https://" + invite + ":0443:443/abc",
        "https://" + invite + "::443/abc",
        "https://" + invite + ":443:",
        "https://" + invite + ":443@evil.example/abc",
    };
    for (const auto& link : tricks) {
        SCOPED_TRACE(link);
        auto strict = validate_external_link(link);
        // The accepted text is printed on failure, when strict does hold a link, so the
        // dereference is valid there.
        ASSERT_FALSE(strict) << strict->buffer();
        EXPECT_EQ(strict.error(), base::Error::invalid(texts::plain_https_only));
        auto loose = validate_chat_link(link);
        ASSERT_FALSE(loose) << loose->buffer();
        EXPECT_EQ(loose.error(), base::Error::invalid(texts::chat_link_refused));

        // The same link now goes through the four ways that can end at the opener: the two
        // commands, a navigation and a new window. The opener must still be empty after the whole
        // loop.
        EXPECT_EQ(call("open_external", {{"url", link}}),
                  std::make_pair(false, error(base::ErrorKind::invalid, texts::plain_https_only)));
        EXPECT_EQ(call("chat_open_link", {{"url", link}}),
                  std::make_pair(false, error(base::ErrorKind::invalid, texts::chat_link_refused)));
        EXPECT_FALSE(on_navigation(*t_.app, "main", link));
        on_new_window(*t_.app, "main", link);
    }
    EXPECT_TRUE(t_.opener.opened.empty()) << t_.opener.opened.front();

    // What is handed on is the checked text itself; the same link with a plain path opens.
    EXPECT_EQ(call("open_external", {{"url", "https://" + invite + ":443/abc"}}).first, true);
    // The port is missing from the expected text because 443 is the default for https: the opener
    // receives the parsed link written out again, not the string the page sent.
    EXPECT_EQ(t_.opener.opened, std::vector<std::string>{"https://" + invite + "/abc"});
}

TEST_F(LinksTest, NavigationStaysHomeAndOffersLinksToTheBrowser) {
    // True lets the window load the address itself. Home is the app's own origin and its local
    // host, here with a port and plain http.
    EXPECT_TRUE(on_navigation(*t_.app, "main", std::string(config::app_origin) + "/index.html#/home"));
    EXPECT_TRUE(on_navigation(*t_.app, "main", "http://" + std::string(config::app_local_host) + ":1430/x"));
    // The host here is evil.example, with "localhost" as a mere user name. A comparison of the
    // beginning of the text would take this for the app's own page.
    EXPECT_FALSE(on_navigation(*t_.app, "main", "korvi://localhost@evil.example/"));
    // Refusing the navigation and opening the browser are separate results: this link does both,
    // while the next one is refused and goes nowhere.
    EXPECT_FALSE(on_navigation(*t_.app, "main", discord_invite));
    EXPECT_FALSE(on_navigation(*t_.app, "main", "https://evil.example/"));
    on_new_window(*t_.app, "main", discord_invite);
    on_new_window(*t_.app, "gravlox", "http://" + std::string(config::hosts::wiki) + "/");
    // One entry comes from the navigation and one from the new window. The wiki link over http,
    // asked for by another window, adds none.
    EXPECT_EQ(t_.opener.opened, (std::vector<std::string>{discord_invite, discord_invite}));
}

TEST_F(LinksTest, OpenExternalAndChatLinkReportFailures) {
    // Success is answered with JSON null, so the page learns that the open worked but gets no
    // value.
    EXPECT_EQ(call("open_external", {{"url", discord_invite}}), std::make_pair(true, json(nullptr)));
    EXPECT_EQ(call("open_external", {{"url", "http://" + std::string(config::hosts::wiki) + "/"}}),
              std::make_pair(false, error(base::ErrorKind::invalid, texts::plain_https_only)));
    EXPECT_EQ(call("chat_open_link", {{"url", "https://example.org/x"}}), std::make_pair(true, json(nullptr)));
    EXPECT_EQ(call("chat_open_link", {{"url", "https://nodot/"}}),
              std::make_pair(false, error(base::ErrorKind::invalid, texts::chat_link_refused)));
    // Just the two accepted links arrived; the refused ones in between left no trace.
    EXPECT_EQ(t_.opener.opened, (std::vector<std::string>{discord_invite, "https://example.org/x"}));

    // From here the links pass the checks and the opener fails, so the error kind changes from
    // invalid to local and both commands give the same text.
    t_.opener.fail = true;
    EXPECT_EQ(call("open_external", {{"url", discord_invite}}),
              std::make_pair(false, error(base::ErrorKind::local, texts::browser_failed)));
    EXPECT_EQ(call("chat_open_link", {{"url", "https://example.org/x"}}),
              std::make_pair(false, error(base::ErrorKind::local, texts::browser_failed)));
}

TEST_F(LinksTest, MediaWindowsFollowTheMonotonicClock) {
    // Opens the microphone for a limited time. It still holds after 14 seconds and is gone after
    // 16, so the limit lies between the two.
    EXPECT_EQ(call("media_window", {{"kinds", {"mic"}}}), std::make_pair(true, json(nullptr)));
    clock_.set_unix_ms(0);  // the wall clock jumping back changes nothing
    clock_.advance(14s);
    EXPECT_EQ(decide_permission("main", PermissionKind::microphone), PermissionDecision::allow);
    // Asked a second time on purpose: a microphone grant is not used up by an answer, unlike the
    // screen share below.
    EXPECT_EQ(decide_permission("main", PermissionKind::microphone), PermissionDecision::allow);
    EXPECT_EQ(decide_permission("main", PermissionKind::camera), PermissionDecision::deny);
    // The flags stand for microphone, camera and screen. A request for microphone and camera
    // together fails as a whole when one of them is not open.
    EXPECT_FALSE(decide_user_media("main", true, true, false));
    EXPECT_TRUE(decide_user_media("main", true, false, false));
    // The grant belongs to the main window; another window is refused while it is still open.
    EXPECT_EQ(decide_permission("gravlox", PermissionKind::microphone), PermissionDecision::deny);
    clock_.advance(2s);
    EXPECT_EQ(decide_permission("main", PermissionKind::microphone), PermissionDecision::deny);

    EXPECT_EQ(call("media_window", {{"kinds", {"mic", "camera"}}}).first, true);
    EXPECT_TRUE(decide_user_media("main", true, true, false));
    // An empty list closes what was open at once, without waiting for the time limit.
    EXPECT_EQ(call("media_window", {{"kinds", json::array()}}).first, true);
    EXPECT_EQ(decide_permission("main", PermissionKind::camera), PermissionDecision::deny);

    // A list of three with a kind named twice is readable, so the command itself refuses it with
    // an error object. The unknown kind below already fails while the arguments are read and is
    // answered with a string.
    EXPECT_EQ(call("media_window", {{"kinds", {"mic", "camera", "mic"}}}),
              std::make_pair(false, error(base::ErrorKind::invalid, texts::media_kinds)));
    auto bad = call("media_window", {{"kinds", {"speaker"}}});
    EXPECT_FALSE(bad.first);
    EXPECT_EQ(bad.second, "invalid args `kinds` for command `media_window`: unknown variant `speaker`, expected `mic` or `camera`");

    // Autoplay is left to the web view's own default, whereas a kind the policy does not know is
    // denied.
    EXPECT_EQ(decide_permission("main", PermissionKind::autoplay), PermissionDecision::default_);
    EXPECT_EQ(decide_permission("main", PermissionKind::other), PermissionDecision::deny);
}

// A screen capture whose availability the test switches through can; it begins as not available.
class FakeScreenCapture : public platform::ScreenCapture {
public:
    bool available() const override { return can; }
    bool can = false;
};

// A share needs the hook and an available capture, lasts a limited time and serves one request.
// The steps add the conditions one by one, then try use, expiry and closing.
TEST_F(LinksTest, ScreenShareIsOneUseAndNeedsTheHookAndACapture) {
    FakeScreenCapture capture;
    platform::install_screen_capture(&capture);
    // Declared after capture, so it is destroyed first: the installed pointer is taken back before
    // the object it points to is gone, however the test ends.
    struct Restore {
        ~Restore() { platform::install_screen_capture(nullptr); }
    } restore;
    // Asking for a share that cannot work is not an error: the command answers that it is
    // unsupported and opens nothing.
    const json unsupported = {{"supported", false}, {"open", false}};
    EXPECT_EQ(call("media_share", {{"on", true}}).second, unsupported);
    EXPECT_FALSE(decide_user_media("main", false, false, true));
    // The hook alone is not enough: the shell must be able to capture the screen.
    media_grants().set_screen_capture_hooked(true);
    EXPECT_EQ(call("media_share", {{"on", true}}).second, unsupported);
    EXPECT_FALSE(decide_user_media("main", false, false, true));
    // With the hook set but no capture installed at all, the answer is the same as for one that is
    // not available.
    platform::install_screen_capture(nullptr);
    EXPECT_EQ(call("media_share", {{"on", true}}).second, unsupported);

    platform::install_screen_capture(&capture);
    capture.can = true;
    call("media_share", {{"on", true}});
    EXPECT_EQ(raw_, R"({"supported":true,"open":true})");
    // The refusal for another window must not use up the share, since the main window's request
    // below still succeeds.
    EXPECT_EQ(decide_permission("gravlox", PermissionKind::display_capture), PermissionDecision::deny);
    clock_.advance(29s);
    // 29 seconds is inside the limit and the first request gets the screen. The identical request
    // after it fails because the grant has been spent.
    EXPECT_TRUE(decide_user_media("main", false, false, true));
    EXPECT_FALSE(decide_user_media("main", false, false, true));

    call("media_share", {{"on", true}});
    // A fresh share left unused for 31 seconds has run out, so the limit lies between 29 and 31
    // seconds.
    clock_.advance(31s);
    EXPECT_FALSE(decide_user_media("main", false, false, true));

    call("media_share", {{"on", true}});
    // Switching off withdraws a share nobody has used. The answer still says supported, as the
    // hook and the capture are both in place.
    call("media_share", {{"on", false}});
    EXPECT_EQ(raw_, R"({"supported":true,"open":false})");
    EXPECT_FALSE(decide_user_media("main", false, false, true));
}

TEST_F(LinksTest, PrivacySettingsHaveNoPageHere) {
    // The page name is valid, so the command runs and reports that the settings could not be
    // opened. "speaker" is no known page and fails while the arguments are read, hence an answer
    // that is not an object.
    EXPECT_EQ(call("media_privacy_settings", {{"page", "mic"}}),
              std::make_pair(false, error(base::ErrorKind::local, texts::settings_failed)));
    EXPECT_FALSE(call("media_privacy_settings", {{"page", "speaker"}}).second.is_object());
    EXPECT_TRUE(t_.opener.opened.empty());
}

TEST_F(LinksTest, PresenceScreenReachesThePresenceChannel) {
    auto rx = channels::open_presence_channel();
    EXPECT_EQ(call("presence_screen", {{"screen", "wiki"}}), std::make_pair(true, json(nullptr)));
    // A screen that carries data is an object with the screen's name as its one member; one
    // without data is a bare string. The bare "gravlox" below is refused because its round is
    // missing.
    EXPECT_EQ(call("presence_screen", {{"screen", {{"gravlox", {{"round", 3}}}}}}), std::make_pair(true, json(nullptr)));
    EXPECT_FALSE(call("presence_screen", {{"screen", "gravlox"}}).first);
    auto first = rx.try_recv();
    // Messages come out in the order the commands were called. Both are taken before the checks,
    // and the later try_recv shows that the refused call sent nothing.
    auto second = rx.try_recv();
    ASSERT_TRUE(first && second);
    auto* wiki = std::get_if<channels::PresenceMsg::Screen>(&first->value);
    auto* arcade = std::get_if<channels::PresenceMsg::Screen>(&second->value);
    ASSERT_TRUE(wiki && arcade);
    EXPECT_EQ(wiki->screen, (channels::PresenceScreen{channels::PresenceScreenKind::wiki, 0}));
    EXPECT_EQ(arcade->screen, (channels::PresenceScreen{channels::PresenceScreenKind::gravlox, 3}));
    EXPECT_FALSE(rx.try_recv());
    // Without a sender the command still succeeds: a page reporting its screen must not get an
    // error because no one is listening.
    channels::clear_presence_sender();
    EXPECT_EQ(call("presence_screen", {{"screen", "home"}}), std::make_pair(true, json(nullptr)));
}

// A desktop made up by the test. Activations are noted with their force flag, and a forced one
// succeeds even when accept_gentle is off.
class FakeWindows : public platform::WindowFinder {
public:
    std::vector<platform::TopLevelWindow> windows;
    std::vector<std::pair<std::uint64_t, bool>> activations;
    bool accept_gentle = true;
    std::vector<platform::TopLevelWindow> list_windows() override { return windows; }
    bool activate(std::uint64_t id, bool force) override {
        activations.emplace_back(id, force);
        return force || accept_gentle;
    }
};

TEST_F(LinksTest, FocusGameBringsTheLargestGameWindowForward) {
    EXPECT_EQ(call("focus_game", json::object()).second, false);  // no finder installed

    FakeWindows fake;
    platform::install_window_finder(&fake);
    // A finder that lists no windows gives the same false as having no finder, and nothing is
    // activated.
    EXPECT_EQ(call("focus_game", json::object()).second, false);
    EXPECT_TRUE(fake.activations.empty());

    // Window 3 wins with 5,000. It is recognised by its fourth field, since its third names Wine's
    // loader. Window 1 qualifies but is smaller, 6 has the same size but comes later, and the
    // bigger 2, 4 and 5 drop out for having no title, not being shown and merely mentioning FiveM
    // in the title.
    fake.windows = {
        {1, "FiveM", "FiveM.exe", "", true, false, 100},
        {2, "", "fivem.exe", "", true, false, 10'000},            // no title
        {3, "FiveM game", "wine64-preloader", "FiveM_GTAProcess.exe", true, true, 5'000},
        {4, "Hidden", "FiveM.exe", "", false, false, 9'000},      // not shown
        {5, "Browser: fivem", "firefox", "firefox", true, false, 9'000},
        {6, "Same size", "FiveM.exe", "", true, false, 5'000},    // a tie keeps the first
    };
    EXPECT_EQ(call("focus_game", json::object()).second, true);
    // The gentle attempt was accepted, so no forced one follows.
    EXPECT_EQ(fake.activations, (std::vector<std::pair<std::uint64_t, bool>>{{3, false}}));

    fake.accept_gentle = false;
    fake.activations.clear();
    EXPECT_EQ(call("focus_game", json::object()).second, true);
    // When the gentle attempt is turned down, the same window is tried again by force; the search
    // does not move on to the next largest.
    EXPECT_EQ(fake.activations, (std::vector<std::pair<std::uint64_t, bool>>{{3, false}, {3, true}}));
    // fake is a local object, so the finder must be taken out before the test returns.
    platform::install_window_finder(nullptr);
}

}  // namespace
}  // namespace korvi::links
