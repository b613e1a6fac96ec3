/*
 * Checks the decisions on whether a notification may be shown: quiet hours first, then the general
 * and the chat channel. Both channel tests derive preference sets from the defaults by small
 * changes and run them through a table of named cases. The minute, the foreground and the
 * preferences are plain arguments, so no clock or desktop is faked. Some rows also pin precedence:
 * two reasons to withhold hold at once and one result is expected.
 */
#include <gtest/gtest.h>

#include "notify/notify_delivery.hpp"

namespace korvi::notify {
namespace {

// Both ends are minutes since midnight, so 1320 is 22:00 and 420 is 07:00; nullopt leaves an end
// unset.
prefs::Prefs quiet(std::optional<std::uint16_t> from, std::optional<std::uint16_t> to) {
    prefs::Prefs p;
    p.notifyQuietFrom = from;
    p.notifyQuietTo = to;
    return p;
}

TEST(QuietHours, AcrossMidnightEqualAndHalfSet) {
    auto night = quiet(1320, 420);
    // The start is later than the end, so the window wraps: 1439 is inside as it follows 1320, and
    // 419 as it precedes 420. The start belongs to the window and the end does not.
    EXPECT_TRUE(in_quiet_hours(night, 1439));
    EXPECT_TRUE(in_quiet_hours(night, 419));
    EXPECT_FALSE(in_quiet_hours(night, 420));
    EXPECT_FALSE(in_quiet_hours(night, 1319));
    EXPECT_TRUE(in_quiet_hours(quiet(60, 120), 60));
    EXPECT_FALSE(in_quiet_hours(quiet(60, 120), 120));
    // Equal ends make an empty window, not a whole day, and a window with one end missing does not
    // apply.
    EXPECT_FALSE(in_quiet_hours(quiet(600, 600), 600));
    EXPECT_FALSE(in_quiet_hours(quiet(600, std::nullopt), 700));
}

TEST(DeliveryDecision, GeneralChannel) {
    using F = Foreground;
    using D = Delivery;
    using S = NotifySource;
    prefs::Prefs base;
    prefs::Prefs always = base;
    always.notifyMode = prefs::NotifyMode::always;
    prefs::Prefs off = base;
    off.notifyEnabled = false;
    prefs::Prefs dnd = base;
    dnd.notifyDnd = true;
    prefs::Prefs no_phone = dnd;
    no_phone.phoneToasts = false;
    prefs::Prefs night = quiet(1320, 420);
    // The rows hold references, so the sets above must outlive the table. no_phone also has
    // do-not-disturb on; expecting off there fixes the order of the two checks. The always mode
    // lets a game toast through over the game, but does not override a focused launcher.
    struct Case {
        const char* name;
        const prefs::Prefs& prefs;
        S source;
        F fg;
        bool running;
        std::uint16_t minute;
        D want;
    } cases[] = {
        {"off", off, S::ucp, F::other, false, 600, D::off},
        {"phone toasts off beats dnd", no_phone, S::phone, F::other, false, 600, D::off},
        {"dnd", dnd, S::ucp, F::other, false, 600, D::do_not_disturb},
        {"quiet", night, S::ucp, F::other, false, 1400, D::quiet_hours},
        {"launcher phone", base, S::phone, F::launcher, true, 600, D::launcher_focused},
        {"phone in game", base, S::phone, F::game, true, 600, D::show},
        {"always in game", always, S::game, F::game, true, 600, D::show},
        {"always launcher", always, S::game, F::launcher, true, 600, D::launcher_focused},
        {"game in front", base, S::game, F::game, true, 600, D::in_game},
        {"ucp game in front", base, S::ucp, F::game, true, 600, D::in_game},
        {"game not running", base, S::game, F::other, false, 600, D::game_not_running},
        {"ucp not running", base, S::ucp, F::other, false, 600, D::show},
        {"game behind", base, S::game, F::other, true, 600, D::show},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(delivery_decision(c.prefs, c.source, DeliveryContext{c.minute, c.fg, c.running}), c.want);
    }
}

TEST(DeliveryDecision, ChatChannel) {
    using F = Foreground;
    using D = Delivery;
    prefs::Prefs base;
    prefs::Prefs no_dm = base;
    no_dm.chatNotify.dm = false;
    prefs::Prefs not_playing = base;
    not_playing.chatNotify.whilePlaying = false;
    prefs::Prefs dnd = base;
    dnd.notifyDnd = true;
    prefs::Prefs night = quiet(1320, 420);
    // Mode, phone switch and the game flag play no part.
    prefs::Prefs always = base;
    always.notifyMode = prefs::NotifyMode::always;
    struct Case {
        const char* name;
        const prefs::Prefs& prefs;
        const char* kind;
        F fg;
        // chat_dnd is separate from notifyDnd. The dnd row sets both and expects do_not_disturb,
        // so the general switch is reported first. With the launcher in front, open selects
        // between conversation_open and launcher_focused.
        bool chat_dnd, open;
        std::uint16_t minute;
        D want;
    } cases[] = {
        {"pm is not chat", base, "pm", F::other, false, false, 600, D::off},
        {"dm switched off", no_dm, "chat_dm", F::other, false, false, 600, D::off},
        {"dnd", dnd, "chat_dm", F::other, true, false, 600, D::do_not_disturb},
        {"chat dnd", base, "chat_group", F::other, true, false, 600, D::chat_do_not_disturb},
        {"quiet", night, "chat_mention", F::other, false, false, 1400, D::quiet_hours},
        {"in game while playing", base, "chat_reply", F::game, false, false, 600, D::show},
        {"in game not while playing", not_playing, "chat_reply", F::game, false, false, 600, D::in_game},
        {"conversation open", base, "chat_dm", F::launcher, false, true, 600, D::conversation_open},
        {"another conversation", always, "chat_dm", F::launcher, false, false, 600, D::launcher_focused},
        {"elsewhere", base, "chat_call_missed", F::other, false, false, 600, D::show},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(chat_delivery_decision(c.prefs, c.kind, c.minute, c.fg, c.chat_dnd, c.open), c.want);
    }
}

}  // namespace
}  // namespace korvi::notify
