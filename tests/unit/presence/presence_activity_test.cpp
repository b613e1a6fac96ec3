// What the player's Discord profile shows: the phase rules, every line of the activity in both
// languages, the party, the buttons, and when two activities count as the same.

#include <gtest/gtest.h>

#include <string>

#include "base/clock.hpp"
#include "presence/presence_activity.hpp"

using namespace korvi;
using namespace korvi::presence;
using namespace std::chrono_literals;
using prefs::Language;
using Kind = PresenceScreenKind;

namespace {

// The fake clock is installed for the whole process, so TearDown must take it out again before the
// fixture, which owns it, is destroyed.
struct PresenceActivityTest : ::testing::Test {
    base::FakeClock clock{1'750'000'000'000};
    void SetUp() override { base::set_clock(&clock); }
    void TearDown() override { base::set_clock(nullptr); }
    // Phase and activity times are whole seconds while the clock counts milliseconds:
    // 1,750,000,000,000 ms gives 1,750,000,000.
    std::int64_t now_secs() const { return clock.unix_ms() / 1000; }
};

// Both texts are optional so that a case can tell a missing job from an empty one.
PresenceCharacter character(std::optional<std::string> name, std::optional<std::string> job, bool in_game) {
    return PresenceCharacter{std::move(name), std::move(job), in_game};
}

}  // namespace

TEST_F(PresenceActivityTest, LauncherScreensInBothLanguages) {
    // Most screens have a text of their own whatever the region. Settings and other have none and
    // describe the region's server instead, voice for vc and text for en and bs. A Gravlox round
    // of 0 means the menu, and a larger round is shown up to 9999, so 12345 is cut to 9999.
    struct Case {
        const char* name;
        PresenceScreen screen;
        base::Region region;
        const char* en;
        const char* bs;
    } cases[] = {
        {"home", {Kind::home, 0}, base::Region::en, "Choosing a server", "Bira server"},
        {"patch_notes", {Kind::patch_notes, 0}, base::Region::en, "Reading the patch notes", "Čita bilješke o izmjenama"},
        {"events", {Kind::events, 0}, base::Region::en, "Looking at the events calendar", "Gleda kalendar događaja"},
        {"wiki", {Kind::wiki, 0}, base::Region::en, "Reading the wiki", "Čita wiki"},
        {"market", {Kind::market, 0}, base::Region::en, "Browsing the market", "Pregledava tržnicu"},
        {"leaderboards", {Kind::leaderboards, 0}, base::Region::en, "Checking the leaderboards", "Gleda ljestvice"},
        {"characters", {Kind::characters, 0}, base::Region::en, "Looking at their characters", "Gleda svoje likove"},
        {"account", {Kind::account, 0}, base::Region::en, "Managing their account", "Uređuje svoj račun"},
        {"support", {Kind::support, 0}, base::Region::en, "In the help centre", "U centru za pomoć"},
        {"community", {Kind::community, 0}, base::Region::en, "Catching up with the community", "Prati zajednicu"},
        {"settings vc", {Kind::settings, 0}, base::Region::vc, "Voice roleplay, push to talk",
         "Glasovni roleplay, pritisni za govor"},
        {"other vc", {Kind::other, 0}, base::Region::vc, "Voice roleplay, push to talk",
         "Glasovni roleplay, pritisni za govor"},
        {"settings bs", {Kind::settings, 0}, base::Region::bs, "Text roleplay, no voice", "Tekstualni roleplay, bez glasa"},
        {"other en", {Kind::other, 0}, base::Region::en, "Text roleplay, no voice", "Tekstualni roleplay, bez glasa"},
        {"arcade menu", {Kind::gravlox, 0}, base::Region::en, "In the Gravlox (arcade) menu", "U meniju Gravlox (arkada)"},
        {"arcade round", {Kind::gravlox, 3}, base::Region::en, "Playing Gravlox (arcade), round 3",
         "Igra Gravlox (arkada), runda 3"},
        {"arcade round capped", {Kind::gravlox, 12345}, base::Region::en, "Playing Gravlox (arcade), round 9999",
         "Igra Gravlox (arkada), runda 9999"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PresenceState s = initial_presence_state(false, c.region);
        s.screen = c.screen;
        // The status is online with 10 of 64 players, which would give a party in the game. Its
        // absence below therefore comes from the phase and not from missing data.
        s.statuses[static_cast<std::size_t>(c.region)] = {true, 10, 64, 3};  // no party in the launcher
        update_phase(s);
        auto en = build_presence_activity(s, Language::en);
        auto bs = build_presence_activity(s, Language::bs);
        EXPECT_EQ(en.details, "In the launcher");
        EXPECT_EQ(bs.details, "U launcheru");
        EXPECT_EQ(en.state, c.en);
        EXPECT_EQ(bs.state, c.bs);
        // The small image, its text and the missing party do not depend on the language, so both
        // activities go through the same checks.
        for (const auto* a : {&en, &bs}) {
            EXPECT_EQ(a->small_image, "launcher");
            EXPECT_EQ(a->small_text, "Korvi 0.21.2");
            EXPECT_FALSE(a->party);
        }
    }
    EXPECT_EQ(arcade_menu_text(Language::en), "In the Gravlox (arcade) menu");
}

TEST_F(PresenceActivityTest, ArcadeRoundsShowTheRunStartAndTheMenuThePhaseStart) {
    // The two times are set by hand to different values and update_phase is not called, so the
    // result shows which one the builder picks: arcade_since for round 2, phase_since for round 0.
    PresenceState s = initial_presence_state(false, base::Region::en);
    s.phase_since = 1000;
    s.arcade_since = 2000;
    s.screen = {Kind::gravlox, 2};
    EXPECT_EQ(build_presence_activity(s, Language::en).start, 2000);
    s.screen = {Kind::gravlox, 0};
    EXPECT_EQ(build_presence_activity(s, Language::en).start, 1000);
}

// Walks one state along a single timeline, so each step depends on the clock and fields left by
// the steps before it. Joining has two limits: one counted from the game start while the backend
// is silent, and a longer one counted from the launch once it reports a character not yet in the
// game.
TEST_F(PresenceActivityTest, PhaseFollowsTheGameTheLaunchAndTheBackend) {
    PresenceState s = initial_presence_state(false, base::Region::bs);
    // Taken before the first update, as later expectations are offsets from this second.
    const auto start = now_secs();
    update_phase(s);
    EXPECT_EQ(s.phase, PresencePhase::in_launcher);
    EXPECT_EQ(s.phase_since, start);

    // Launch into bs; the game starts 10 s later; the backend has not answered.
    s.launch_time = clock.monotonic_now();
    // Keeps the launch and the game start 10 s apart, so the limits counted from each can be told
    // apart further down.
    clock.advance(10s);
    s.game_running = true;
    s.game_start = clock.monotonic_now();
    update_phase(s);
    EXPECT_EQ(s.phase, PresencePhase::joining);
    EXPECT_EQ(s.phase_since, start + 10) << "a phase change stamps the time";
    for (auto lang : {Language::en, Language::bs}) {
        auto a = build_presence_activity(s, lang);
        EXPECT_EQ(a.details, lang == Language::en ? "Joining KorviRP Vardel" : "Ulazi na KorviRP Vardel");
        EXPECT_EQ(a.state, lang == Language::en ? "Connecting" : "Povezuje se");
        EXPECT_EQ(a.small_image, "server_bs");
        EXPECT_EQ(a.small_text, "KorviRP Vardel");
        // The elapsed time on the profile counts from the moment joining began, not from the
        // launch 10 s earlier.
        EXPECT_EQ(a.start, start + 10);
    }
    // The limit is inclusive: exactly 90 s after the game start is still joining, and 91 s is in
    // the game. By then 101 s have passed since the launch.
    clock.advance(90s);
    update_phase(s);
    EXPECT_EQ(s.phase, PresencePhase::joining) << "90 s after the game start is still joining";
    clock.advance(1s);
    update_phase(s);
    EXPECT_EQ(s.phase, PresencePhase::in_game);
    auto playing = build_presence_activity(s, Language::en);
    EXPECT_EQ(playing.details, "Playing on KorviRP Vardel");
    EXPECT_EQ(playing.state, "Text roleplay in Paleto Bay");
    // The Bosnian text for a text server leaves out the place that the English one names.
    EXPECT_EQ(build_presence_activity(s, Language::bs).state, "Tekstualni roleplay");

    // A report "not in the game yet" turns it back into joining until 1,200 s after the launch.
    s.character = character("Ana", "Medic", false);
    update_phase(s);
    EXPECT_EQ(s.phase, PresencePhase::joining);
    // 101 s have already passed since the launch, so this step of 1,098 s lands on 1,199 s, still
    // joining. The next second reaches 1,200 s and ends it, so this limit is exclusive, unlike the
    // 90 s one.
    clock.advance(1200s - 101s - 1s);
    update_phase(s);
    EXPECT_EQ(s.phase, PresencePhase::joining);
    clock.advance(1s);
    update_phase(s);
    EXPECT_EQ(s.phase, PresencePhase::in_game);

    // The game runs without a launch: in the game at once; the backend's in_game wins over everything.
    PresenceState fresh = initial_presence_state(false, base::Region::en);
    // Without a launch time there is nothing to wait for, so the joining phase is skipped.
    fresh.game_running = true;
    fresh.game_start = clock.monotonic_now();
    update_phase(fresh);
    EXPECT_EQ(fresh.phase, PresencePhase::in_game);
    // A launch at this very moment would otherwise mean joining; the report of being in the game
    // overrides it, even with no name or job.
    fresh.launch_time = clock.monotonic_now();
    fresh.character = character(std::nullopt, std::nullopt, true);
    update_phase(fresh);
    EXPECT_EQ(fresh.phase, PresencePhase::in_game);
}

TEST_F(PresenceActivityTest, InGameCharacterAndServerTexts) {
    // The character line needs permission to show and a name. The job is added only after a name
    // and only when it is not empty, so a job alone falls back to the server text, as does a
    // character that may not be shown.
    struct Case {
        const char* name;
        base::Region region;
        bool show;
        std::optional<PresenceCharacter> who;
        const char* en;
        const char* bs;
    } cases[] = {
        {"name and job", base::Region::en, true, character("Ana Kovač", "Medic", true), "As Ana Kovač, Medic",
         "Kao Ana Kovač, Medic"},
        {"empty job", base::Region::en, true, character("Ana", "", true), "As Ana", "Kao Ana"},
        {"no job", base::Region::bs, true, character("Ana", std::nullopt, true), "As Ana", "Kao Ana"},
        {"job without name", base::Region::en, true, character(std::nullopt, "Medic", true), "Text roleplay in Paleto Bay",
         "Tekstualni roleplay"},
        {"not shown", base::Region::en, false, character("Ana", "Medic", true), "Text roleplay in Paleto Bay",
         "Tekstualni roleplay"},
        {"voice server", base::Region::vc, false, std::nullopt, "Voice roleplay in Paleto Bay",
         "Glasovni roleplay u Paleto Bayu"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PresenceState s = initial_presence_state(c.show, c.region);
        // The launch time stays unset, which puts every row in the game, including the voice row
        // that has no character report.
        s.game_running = true;
        s.character = c.who;
        update_phase(s);
        // The state line has other texts in other phases, so a wrong phase would make the
        // comparisons below meaningless.
        ASSERT_EQ(s.phase, PresencePhase::in_game);
        EXPECT_EQ(build_presence_activity(s, Language::en).state, c.en);
        EXPECT_EQ(build_presence_activity(s, Language::bs).state, c.bs);
    }
}

TEST_F(PresenceActivityTest, QueueAndParty) {
    // A party needs an online server and a capacity above 0. The counts arrive unsigned but the
    // party holds signed 32-bit numbers, so 4,294,967,295 is capped at 2,147,483,647 instead of
    // wrapping to a negative value.
    struct Case {
        const char* name;
        ServerStatus status;
        std::optional<std::pair<std::int32_t, std::int32_t>> party;
    } cases[] = {
        {"online", {true, 57, 128, 0}, std::pair{57, 128}},
        {"offline", {false, 57, 128, 0}, std::nullopt},
        {"no capacity", {true, 57, 0, 0}, std::nullopt},
        {"capped", {true, 4'294'967'295u, 4'294'967'295u, 0}, std::pair{2'147'483'647, 2'147'483'647}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PresenceState s = initial_presence_state(false, base::Region::en);
        s.game_running = true;
        // Statuses are indexed by region: slot 0 is en here, and slot 2 further down is vc.
        s.statuses[0] = c.status;
        update_phase(s);
        EXPECT_EQ(build_presence_activity(s, Language::en).party, c.party);
    }
    PresenceState s = initial_presence_state(false, base::Region::vc);
    s.game_running = true;
    // Launch and game start at the same instant give the joining phase, where a queue of 12
    // replaces the "Connecting" text. The party is shown in this phase too.
    s.launch_time = s.game_start = clock.monotonic_now();
    s.statuses[2] = {true, 200, 200, 12};
    update_phase(s);
    EXPECT_EQ(build_presence_activity(s, Language::en).state, "In the queue (12 waiting)");
    EXPECT_EQ(build_presence_activity(s, Language::bs).state, "U redu čekanja (12 čeka)");
    EXPECT_EQ(build_presence_activity(s, Language::en).party, (std::pair<std::int32_t, std::int32_t>{200, 200}));
}

TEST_F(PresenceActivityTest, ButtonsAndEquality) {
    // Two states that differ only in region, each built in both languages, separate what the
    // region decides (the server name and the invite) from what the language decides (the
    // wording).
    PresenceState text = initial_presence_state(false, base::Region::bs);
    PresenceState voice = initial_presence_state(false, base::Region::vc);
    auto en = build_presence_activity(text, Language::en);
    auto bs = build_presence_activity(text, Language::bs);
    auto vc = build_presence_activity(voice, Language::en);
    auto vc_bs = build_presence_activity(voice, Language::bs);
    EXPECT_EQ(en.buttons[0], (PresenceButton{"Play on KorviRP", "https://korvi.drovanel.net/download"}));
    EXPECT_EQ(en.buttons[1], (PresenceButton{"Join our Discord", "https://discord.gg/korvirp"}));
    EXPECT_EQ(bs.buttons[0].label, "Igraj na KorviRP-u");
    EXPECT_EQ(bs.buttons[1].label, "Pridruži se Discordu");
    EXPECT_EQ(vc.buttons[0], (PresenceButton{"Play on Vardel Voice", "https://korvi.drovanel.net/download"}));
    EXPECT_EQ(vc.buttons[1], (PresenceButton{"Join our Discord", "https://discord.gg/korvivoice"}));
    EXPECT_EQ(vc_bs.buttons[0].label, "Igraj na Vardel Voice");

    // No activity never equals an existing one, so a first activity counts as a change.
    EXPECT_FALSE(activity_equal(std::nullopt, en));
    // Equality goes by content: a second build from the same state matches the first.
    EXPECT_TRUE(activity_equal(build_presence_activity(text, Language::en), en));
    auto other_invite = en;
    // Only the address changes and the label stays, so a comparison of labels alone would miss it.
    other_invite.buttons[1].url = "https://discord.gg/korvivoice";
    EXPECT_FALSE(buttons_equal(en, other_invite));
    EXPECT_FALSE(activity_equal(en, other_invite));
    auto later = en;
    // One second of difference in the start time is enough to make two activities unequal.
    later.start += 1;
    EXPECT_FALSE(activity_equal(en, later));
    auto with_party = en;
    // The copy had no party, so this covers one appearing where there was none.
    with_party.party = std::pair{1, 2};
    EXPECT_FALSE(activity_equal(en, with_party));
}

// Needs no fake clock, since the start time is given by hand.
TEST(PresenceActivityJson, DiscordsShapeWithNothingNull) {
    PresenceActivity a;
    a.details = "Playing on KorviRP";
    a.state = "As Ana";
    a.small_image = "server_en";
    a.small_text = "KorviRP";
    a.start = 1'750'000'000;
    a.buttons = {PresenceButton{"Play on KorviRP", "https://x/download"}, PresenceButton{"Join our Discord", "https://d"}};
    // Comparing the dumped text also fixes the order of the keys, with state ahead of details, so
    // a JSON type that sorts its keys would fail here. With no party set, the key is left out
    // altogether instead of being written as null.
    EXPECT_EQ(activity_json(a).dump(),
              R"({"state":"As Ana","details":"Playing on KorviRP","timestamps":{"start":1750000000},)"
              R"("assets":{"large_image":"dvn_logo","large_text":"KorviRP · korvi.drovanel.net","small_image":"server_en",)"
              R"("small_text":"KorviRP"},"buttons":[{"label":"Play on KorviRP","url":"https://x/download"},)"
              R"({"label":"Join our Discord","url":"https://d"}]})");
    // The pair becomes an array under "size", current players first and capacity second.
    a.party = std::pair{5, 64};
    EXPECT_EQ(activity_json(a)["party"].dump(), R"({"size":[5,64]})");
}
