/*
 * Drives the tray logic through a fake application and checks what reaches the fake tray and the
 * web layer. State enters through the korvichat_desktop command and comes out as tooltip, badge
 * record and, when the call changes, a rebuilt menu. Clicks enter through on_tray_item and
 * on_tray_activate and come out as window operations, events, a quit code or a launch. The launch
 * routine is set without naming an application, so the fixture clears it after each of its tests.
 */
#include <gtest/gtest.h>

#include "prefs/prefs_store.hpp"
#include "session/session_secrets.hpp"
#include "tray/tray_controller.hpp"
#include "tray/tray_menu.hpp"
#include "unit/session/session_app.hpp"

namespace korvi::tray {
namespace {

using nlohmann::json;
using platform::WindowOp;

// The label has to be "main", since main_window_shown picks the recorded operations by it.
platform::WindowSpec main_spec() {
    platform::WindowSpec spec;
    spec.label = "main";
    return spec;
}

class TrayTest : public ::testing::Test {
protected:
    TrayTest() {
        (void)t.web.create_window(main_spec());
        // ASSERT macros return from the function and cannot be used in a constructor, hence
        // EXPECT_TRUE.
        EXPECT_TRUE(start_tray(*t.app));
    }
    // An installed routine may hold references to a finished test's locals, so it must be gone
    // before the next test can click a play item.
    ~TrayTest() override { set_launch_routine({}); }

    // In the returned pair, first tells whether the command succeeded and second holds its answer
    // or its error.
    std::pair<bool, json> desktop(json state) { return t.call("korvichat_desktop", {{"state", std::move(state)}}); }

    void use_bosnian() {
        ASSERT_TRUE(prefs::update_prefs(*t.app, [](prefs::Prefs& p) { p.language = prefs::Language::bs; }));
    }

    // Compares the complete sequence for the main window, so a missing, repeated or reordered
    // operation gives false. Operations on other windows are skipped.
    bool main_window_shown() {
        auto ops = t.web.ops_seen();
        std::vector<WindowOp> want{WindowOp::unminimise, WindowOp::show, WindowOp::focus};
        std::vector<WindowOp> seen;
        for (const auto& [label, op] : ops)
            if (label == "main") seen.push_back(op);
        return seen == want;
    }

    testing::SessionApp t;
};

TEST_F(TrayTest, StartsWithTheTooltipAndTheMenuWithoutACall) {
    EXPECT_EQ(t.tray.shows, 1);
    EXPECT_EQ(t.tray.tooltip, "Korvi");
    // The six entries are open, a separator, two play items, a separator and quit. This first menu
    // comes with the icon and is not counted in menu_sets.
    ASSERT_EQ(t.tray.menu.size(), 6u);
    EXPECT_EQ(t.tray.menu[0].id, "open");
}

TEST_F(TrayTest, DesktopStateSetsTooltipBadgeAndRebuildsOnlyOnACallChange) {
    auto [ok, answer] = desktop({{"mentions", 2}, {"unread", 1500}, {"call", {{"name", "Crew"}, {"muted", false}, {"deafened", false}}}});
    ASSERT_TRUE(ok) << answer;
    EXPECT_TRUE(answer.is_null());
    // 2 mentions and 1500 unread add up to 1502, which the tooltip caps at 999. The badge depends
    // on the mentions alone.
    EXPECT_EQ(t.tray.tooltip, "Korvi: 999 unread");
    EXPECT_TRUE(desktop_record().badge);
    EXPECT_EQ(t.tray.menu_sets, 1);
    EXPECT_EQ(t.tray.menu[0].label, "In call: Crew");

    ASSERT_TRUE(desktop({{"mentions", 0}, {"unread", 1}, {"call", {{"name", "Crew"}, {"muted", false}, {"deafened", false}}}}).first);
    EXPECT_EQ(t.tray.menu_sets, 1) << "the same call does not rebuild the menu";
    EXPECT_FALSE(desktop_record().badge);
    EXPECT_EQ(t.tray.tooltip, "Korvi: 1 unread");

    // The name is the same, but a changed mute flag also counts as a new call state, because the
    // item's label has to switch.
    ASSERT_TRUE(desktop({{"mentions", 0}, {"unread", 0}, {"call", {{"name", "Crew"}, {"muted", true}, {"deafened", false}}}}).first);
    EXPECT_EQ(t.tray.menu_sets, 2);
    EXPECT_EQ(t.tray.menu[1].label, "Unmute");
    EXPECT_EQ(t.tray.tooltip, "Korvi");

    // The array form carries mentions, unread and call by position. The null ends the call, so the
    // menu is rebuilt and "open" moves back to the top.
    ASSERT_TRUE(desktop(json::parse(R"([0,0,null])")).first);
    EXPECT_EQ(t.tray.menu_sets, 3);
    EXPECT_EQ(t.tray.menu[0].id, "open");
}

TEST_F(TrayTest, ABadCallNameChangesNothing) {
    ASSERT_TRUE(desktop({{"mentions", 1}, {"unread", 2}}).first);
    // 81 characters is one over the limit. The name must be checked before anything is stored, so
    // the tooltip keeps 1 + 2 = 3 and the badge stays on although this state says zero.
    auto [ok, answer] = desktop({{"mentions", 0}, {"unread", 0}, {"call", {{"name", std::string(81, 'x')}, {"muted", false}, {"deafened", false}}}});
    EXPECT_FALSE(ok);
    EXPECT_EQ(answer, json::parse(R"({"kind":"invalid","message":"Bad call name"})"));
    EXPECT_EQ(t.tray.tooltip, "Korvi: 3 unread");
    EXPECT_TRUE(desktop_record().badge);
    EXPECT_EQ(t.tray.menu_sets, 0);

    // A state that cannot be read is refused with a plain string, while the bad name above gave an
    // object with kind and message.
    auto unreadable = desktop({{"unread", 0}});
    EXPECT_FALSE(unreadable.first);
    EXPECT_EQ(unreadable.second,
              "invalid args `state` for command `korvichat_desktop`: missing field `mentions`");
}

TEST_F(TrayTest, BosnianTooltipAndMenuFollowThePreference) {
    use_bosnian();
    // The menu is refreshed explicitly after the preference changes. The tooltip is checked after
    // the next desktop state has arrived.
    refresh_tray_menu(*t.app);
    EXPECT_EQ(t.tray.menu[0].label, "Otvori launcher");
    ASSERT_TRUE(desktop({{"mentions", 4}, {"unread", 0}}).first);
    EXPECT_EQ(t.tray.tooltip, "Korvi: 4 nepročitano");
}

TEST_F(TrayTest, CallItemsEmitTheCallControlEvent) {
    on_tray_item(*t.app, "call_mute");
    on_tray_item(*t.app, "call_deafen");
    on_tray_item(*t.app, "call_leave");
    // The title is only a heading, so four clicks give three events.
    on_tray_item(*t.app, "call_title");
    auto events = t.events_named("korvichat:call_control");
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].payload, json::parse(R"({"action":"mute"})"));
    EXPECT_EQ(events[1].payload, json::parse(R"({"action":"deafen"})"));
    EXPECT_EQ(events[2].payload, json::parse(R"({"action":"leave"})"));
    EXPECT_TRUE(t.web.ops_seen().empty());
}

TEST_F(TrayTest, OpenAndLeftClickShowTheMainWindow) {
    on_tray_activate(*t.app);
    EXPECT_TRUE(main_window_shown());
}

TEST_F(TrayTest, QuitEndsTheApplication) {
    on_tray_item(*t.app, "quit");
    EXPECT_EQ(t.quit_code, 0);
}

TEST_F(TrayTest, PlayWhileSignedOutShowsTheWindowAndTheReason) {
    on_tray_item(*t.app, "play_vc");
    // A refused start brings the window forward so that the reason in the event can be seen.
    EXPECT_TRUE(main_window_shown());
    auto errors = t.events_named("launch:error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].payload, json::parse(R"({"message":"Sign in to the launcher with your Korvi ID to play."})"));
}

TEST_F(TrayTest, PlayRunsTheInstalledLaunchRoutine) {
    std::vector<base::Region> launched;
    // Succeeds for one region and fails for the other, so one routine covers both outcomes.
    set_launch_routine([&](context::AppContext&, base::Region r) -> base::Status {
        launched.push_back(r);
        if (r == base::Region::vc) return base::Error::not_found("FiveM.exe was not found. Set its location in Settings.");
        return {};
    });
    on_tray_item(*t.app, "play_en");
    // Checked before the failing start, which does bring the window forward.
    EXPECT_TRUE(t.web.ops_seen().empty()) << "a started game leaves the window to the launch";
    EXPECT_TRUE(t.events_named("launch:error").empty());
    on_tray_item(*t.app, "play_vc");
    EXPECT_EQ(launched, (std::vector<base::Region>{base::Region::en, base::Region::vc}));
    auto errors = t.events_named("launch:error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].payload["message"], "FiveM.exe was not found. Set its location in Settings.");
    EXPECT_TRUE(main_window_shown());
}

TEST(TrayWithoutIcon, DesktopStateStillAnswersAndRecordsTheBadge) {
    testing::SessionApp t;
    // Has to be set before start_tray, which tries to show the icon.
    t.tray.refuse_show = true;
    (void)t.web.create_window(main_spec());
    EXPECT_FALSE(start_tray(*t.app));
    auto [ok, answer] = t.call("korvichat_desktop", {{"state", {{"mentions", 1}, {"unread", 0}}}});
    EXPECT_TRUE(ok) << answer;
    // The badge record must not depend on the icon, so the command still succeeds and only the
    // menu update is left out.
    EXPECT_TRUE(desktop_record().badge);
    EXPECT_EQ(t.tray.menu_sets, 0);
}

}  // namespace
}  // namespace korvi::tray
