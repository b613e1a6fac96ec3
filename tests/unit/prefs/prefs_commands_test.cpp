/*
 * Drives the preference commands through a whole test application and checks the answer, the
 * record in memory, the settings file, the start-up switch, the change event and the presence
 * messages. A typical test writes a file, loads it, calls set_prefs and then compares these places
 * with the state before the call. Loading comes before saving, because a save starts from the
 * loaded record and remembers whether the file was usable. The presence channel is shared by the
 * process, so tests that open it clear its sender at the end.
 */
#include <gtest/gtest.h>

#include "channels/presence_channel.hpp"
#include "prefs/prefs_store.hpp"
#include "prefs/prefs_texts.hpp"
#include "unit/prefs/prefs_cases.hpp"
#include "unit/prefs/prefs_fixture.hpp"

using namespace korvi;
using namespace korvi::prefs;
using korvi::testing::PrefsApp;
using nlohmann::json;

namespace {

// The install_id stands beside the prefs key and must survive saves. Language bs and 60 seconds
// differ from the defaults en and 30, so a test can tell a loaded record from a default one.
const char* const stored_file = R"({"install_id":"3f0c","prefs":{"language":"bs","clips":{"seconds":60}}})";

// Parsing the text again makes the comparison one of values, whatever the order of the members.
json answer_of(const Prefs& p) { return json::parse(prefs_json_text(p)); }

/// Collects what reached the presence channel.
std::vector<channels::PresenceMsg> drain(channels::PresenceReceiver& rx) {
    // try_recv does not wait, so this sees what was sent before the call, in sending order. A
    // second drain returns only later messages.
    std::vector<channels::PresenceMsg> out;
    while (auto m = rx.try_recv()) out.push_back(std::move(*m));
    return out;
}

}  // namespace

TEST(GetPrefs, AnswersTheDefaultsWithoutAFile) {
    PrefsApp t;
    load_prefs(*t.app);
    auto [ok, answer] = t.call("get_prefs", json::object());
    ASSERT_TRUE(ok);
    EXPECT_EQ(answer, answer_of(default_prefs()));
    // Neither loading nor answering may create the file; that is left to a save.
    EXPECT_FALSE(std::filesystem::exists(t.prefs_path()));
}

TEST(SetPrefs, RefusedRecordChangesNothing) {
    for (const auto& c : korvi::testing::refused_cases()) {
        SCOPED_TRACE(c.name);
        // A new application for each case keeps files, events and switch calls of one case out of
        // the next.
        PrefsApp t;
        t.write_file("prefs.json", stored_file);
        load_prefs(*t.app);
        const Prefs before = prefs_snapshot(*t.app);
        json record = c.record;
        // These two members are valid and differ from the stored record. If the command acted on
        // valid members before judging the whole record, the start-up switch would show a call or
        // the snapshot would change.
        record["startWithWindows"] = true;
        record["discordPresence"] = false;

        auto [ok, answer] = t.set_prefs(record);
        ASSERT_FALSE(ok);
        EXPECT_EQ(answer, json({{"kind", "invalid"}, {"message", std::string(c.sentence)}}));
        // Compared as text, so even a rewrite with the same content but another layout would fail.
        EXPECT_EQ(t.read_file("prefs.json"), stored_file);
        EXPECT_EQ(prefs_snapshot(*t.app), before);
        EXPECT_TRUE(t.autostart.calls.empty());
        EXPECT_TRUE(t.events_named(prefs_changed_event).empty());
    }
}

// A record that cannot be read is answered with a plain string, unlike a broken rule, which gives
// an object with kind and message. A caller must therefore handle both forms.
TEST(SetPrefs, UnreadableRecordIsAnArgumentFailure) {
    PrefsApp t;
    auto [ok, answer] = t.set_prefs(json{{"language", "de"}});
    ASSERT_FALSE(ok);
    ASSERT_TRUE(answer.is_string());
    const std::string text = answer.get<std::string>();
    // rfind with position 0 looks only at the start of the text, so 0 means that it begins with
    // this prefix. The rest of the message is left open.
    EXPECT_EQ(text.rfind("invalid args `prefs` for command `set_prefs`: language: unknown variant", 0), 0u) << text;
    auto [ok2, missing] = t.call("set_prefs", json::object());
    EXPECT_FALSE(ok2);
    EXPECT_EQ(missing, "command set_prefs missing required key prefs");
}

TEST(SetPrefs, SavesOnlyItsKeyAndAnnouncesTheSavedRecord) {
    PrefsApp t;
    t.write_file("prefs.json", stored_file);
    load_prefs(*t.app);
    EXPECT_EQ(prefs_snapshot(*t.app).language, Language::bs);

    // Starts from the full default record, so the stored language bs and 60 seconds are replaced
    // by en and 30.
    json record = answer_of(default_prefs());
    record["approvalsHello"] = false;  // only the Windows Hello confirmation may change it
    record["clips"]["folder"] = "  /home/p/Clips  ";
    auto [ok, answer] = t.set_prefs(record);
    ASSERT_TRUE(ok) << answer;

    Prefs want;
    // The folder is the one difference from the defaults: its outer spaces are trimmed, and the
    // approvalsHello value sent above is ignored, leaving true.
    want.clips.folder = "/home/p/Clips";
    EXPECT_EQ(answer, answer_of(want));
    EXPECT_EQ(prefs_snapshot(*t.app), want);

    auto file = json::parse(t.read_file("prefs.json"));
    // The save replaces the prefs key inside the existing file and keeps its neighbours.
    EXPECT_EQ(file["install_id"], "3f0c");
    EXPECT_EQ(file["prefs"], answer);

    auto changed = t.events_named(prefs_changed_event);
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0].target, "");
    // Compared as text here, so the event must carry the same member order as prefs_json_text.
    EXPECT_EQ(changed[0].text, prefs_json_text(want));

    // A new start reads the saved record back.
    PrefsApp again;
    std::filesystem::copy_file(t.prefs_path(), again.prefs_path());
    load_prefs(*again.app);
    EXPECT_EQ(prefs_snapshot(*again.app), want);
}

TEST(SetPrefs, ArcadeWindowChangesOnlyItsProfile) {
    PrefsApp t;
    t.write_file("prefs.json", stored_file);
    load_prefs(*t.app);
    const Prefs before = prefs_snapshot(*t.app);

    // Sent under the window label gravlox, so language and startWithWindows are valid changes that
    // must be ignored. Only the profile may reach the stored record.
    json record = {{"language", "en"}, {"startWithWindows", true}, {"gravlox", {{"level", 7}}}};
    auto [ok, answer] = t.set_prefs(record, "gravlox");
    ASSERT_TRUE(ok) << answer;
    Prefs want = before;
    want.gravlox = json{{"level", 7}};
    EXPECT_EQ(prefs_snapshot(*t.app), want);
    EXPECT_EQ(answer, answer_of(want));
    EXPECT_TRUE(t.autostart.calls.empty());

    // The arcade's record is still checked as a whole.
    auto [ok2, refused] = t.set_prefs(json{{"clips", {{"seconds", 25}}}, {"gravlox", json::object()}}, "gravlox");
    // The clip length would not be stored from this window, yet 25 still refuses the call, and the
    // earlier profile with level 7 stays.
    EXPECT_FALSE(ok2);
    EXPECT_EQ(refused["message"], texts::clip_length);
    EXPECT_EQ(prefs_snapshot(*t.app), want);
}

TEST(SetPrefs, LauncherSavesKeepTheArcadeProfileWhileTheArcadeWindowIsOpen) {
    PrefsApp t;
    t.write_file("prefs.json", stored_file);
    load_prefs(*t.app);
    // Puts a profile in place from the arcade's own window, so that the launcher has something to
    // overwrite.
    ASSERT_TRUE(t.set_prefs(json{{"gravlox", {{"bones", 1}}}}, "gravlox").first);

    platform::WindowSpec arcade;
    arcade.label = "gravlox";
    arcade.url = "index.html";
    // An open window with this label is what makes the launcher's profile member be ignored.
    ASSERT_TRUE(t.web.create_window(arcade));
    // The language is sent again because set_prefs takes a whole record: a missing member would
    // fall back to its default, en. The profile with bones 0 stands for an outdated copy and must
    // not replace bones 1.
    auto [ok, answer] = t.set_prefs(json{{"language", "bs"}, {"gravlox", {{"bones", 0}}}});
    ASSERT_TRUE(ok) << answer;
    EXPECT_EQ(prefs_snapshot(*t.app).language, Language::bs);
    EXPECT_EQ(prefs_snapshot(*t.app).gravlox, json({{"bones", 1}}));

    // Without the arcade window the launcher window may write it (the arcade then runs in that window).
    ASSERT_TRUE(t.web.window_op("gravlox", platform::WindowOp::close, nullptr));
    ASSERT_TRUE(t.set_prefs(json{{"language", "bs"}, {"gravlox", {{"bones", 2}}}}).first);
    EXPECT_EQ(prefs_snapshot(*t.app).gravlox, json({{"bones", 2}}));
}

TEST(SetPrefs, StartUpSwitchComesFirstAndAFailureSavesNothing) {
    PrefsApp t;
    t.write_file("prefs.json", stored_file);
    load_prefs(*t.app);
    const Prefs before = prefs_snapshot(*t.app);
    // Opened after loading, so whatever arrives comes from the save under test.
    auto rx = channels::open_presence_channel();
    t.autostart.fail_enable = true;

    auto [ok, answer] = t.set_prefs(json{{"startWithWindows", true}, {"discordPresence", false}});
    ASSERT_FALSE(ok);
    EXPECT_EQ(answer, json({{"kind", "local"}, {"message", std::string(texts::autostart_refused)}}));
    // The fake notes the call before it fails, so one entry shows that enabling was tried once and
    // that no disable followed.
    EXPECT_EQ(t.autostart.calls, std::vector<std::string>{"enable"});
    EXPECT_EQ(t.read_file("prefs.json"), stored_file);
    EXPECT_EQ(prefs_snapshot(*t.app), before);
    // Turning discordPresence off would normally send a message. An empty channel shows that
    // presence is told nothing when the switch fails.
    EXPECT_TRUE(drain(rx).empty());
    EXPECT_TRUE(t.events_named(prefs_changed_event).empty());
    // The sender belongs to the process, not to this application, and would otherwise be left for
    // the next test.
    channels::clear_presence_sender();
}

TEST(SetPrefs, FailedSaveUndoesTheStartUpSwitch) {
    PrefsApp t;
    load_prefs(*t.app);
    // A folder where the settings file should be: the store cannot be opened.
    std::filesystem::create_directory(t.prefs_path());

    auto [ok, answer] = t.set_prefs(json{{"startWithWindows", true}});
    ASSERT_FALSE(ok);
    EXPECT_EQ(answer["message"], texts::settings_open);
    // The switch is turned before the file is written. When the write fails, the second call
    // brings it back to where it was, so the system and the saved record agree.
    EXPECT_EQ(t.autostart.calls, (std::vector<std::string>{"enable", "disable"}));
    EXPECT_FALSE(t.autostart.enabled);
    EXPECT_EQ(prefs_snapshot(*t.app), default_prefs());
    EXPECT_TRUE(t.events_named(prefs_changed_event).empty());
}

TEST(SetPrefs, StartUpSwitchRules) {
    PrefsApp t;
    load_prefs(*t.app);

    // Off and staying off: nothing is called.
    ASSERT_TRUE(t.set_prefs(json::object()).first);
    EXPECT_TRUE(t.autostart.calls.empty());

    ASSERT_TRUE(t.set_prefs(json{{"startWithWindows", true}}).first);
    EXPECT_EQ(t.autostart.calls, std::vector<std::string>{"enable"});

    // On and staying on: registered again; a failure to do so is not the player's concern.
    t.autostart.fail_enable = true;
    auto [ok, answer] = t.set_prefs(json{{"startWithWindows", true}, {"language", "bs"}});
    ASSERT_TRUE(ok) << answer;
    // The second entry is the failed attempt. Unlike a change from off to on, it does not stop the
    // save, so the new language is stored.
    EXPECT_EQ(t.autostart.calls, (std::vector<std::string>{"enable", "enable"}));
    EXPECT_EQ(prefs_snapshot(*t.app).language, Language::bs);

    // Going from on to off calls disable.
    ASSERT_TRUE(t.set_prefs(json{{"startWithWindows", false}}).first);
    EXPECT_EQ(t.autostart.calls.back(), "disable");
}

TEST(SetPrefs, PresenceHearsOnlyWhatChanged) {
    PrefsApp t;
    load_prefs(*t.app);
    auto rx = channels::open_presence_channel();

    // The default is false, so this is a change and gives exactly one message.
    ASSERT_TRUE(t.set_prefs(json{{"discordShowCharacter", true}}).first);
    auto first = drain(rx);
    ASSERT_EQ(first.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<channels::PresenceMsg::SetShowCharacter>(first[0].value));
    EXPECT_TRUE(std::get<channels::PresenceMsg::SetShowCharacter>(first[0].value).value);

    ASSERT_TRUE(t.set_prefs(json{{"discordShowCharacter", false}, {"discordPresence", false}}).first);
    auto second = drain(rx);
    ASSERT_EQ(second.size(), 3u);
    // std::get throws when the variant holds another type, so these three lines also check the
    // order of the messages.
    EXPECT_FALSE(std::get<channels::PresenceMsg::SetEnabled>(second[0].value).value);
    EXPECT_FALSE(std::get<channels::PresenceMsg::SetShowCharacter>(second[1].value).value);
    // Hiding the character also sends an empty character, so that presence does not keep the one
    // it had.
    EXPECT_FALSE(std::get<channels::PresenceMsg::Character>(second[2].value).character);

    // Both members repeat the saved values. Leaving out discordPresence would bring back its
    // default of true and count as a change.
    ASSERT_TRUE(t.set_prefs(json{{"discordShowCharacter", false}, {"discordPresence", false}}).first);
    EXPECT_TRUE(drain(rx).empty());
    channels::clear_presence_sender();
}

TEST(LoadPrefs, UnusableRecordGivesDefaultsAndIsKeptBeforeTheFirstSave) {
    struct Case {
        const char* name;
        std::string file;
    };
    // Three ways to be unusable: 25 seconds can be read but breaks a rule, de is no known
    // language, and a string is no record at all.
    const Case cases[] = {
        {"refused by a rule", R"({"install_id":"1","prefs":{"language":"bs","clips":{"seconds":25}}})"},
        {"unreadable member", R"({"install_id":"1","prefs":{"language":"de"}})"},
        {"not a record", R"({"install_id":"1","prefs":"bs"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PrefsApp t;
        t.write_file("prefs.json", c.file);
        load_prefs(*t.app);
        EXPECT_EQ(prefs_snapshot(*t.app), default_prefs());
        EXPECT_EQ(t.read_file("prefs.json"), c.file);  // loading writes nothing

        ASSERT_TRUE(t.set_prefs(json{{"region", "vc"}}).first);
        // The first save after a failed load copies the old file unchanged before writing the new
        // one, so the player's settings are not lost.
        EXPECT_EQ(t.read_file("prefs.json.damaged"), c.file);
        // Only the prefs key was unusable, so the rest of the file is carried over.
        EXPECT_EQ(json::parse(t.read_file("prefs.json"))["install_id"], "1");

        // Only the first save keeps a copy; later ones leave it alone.
        std::filesystem::remove(t.dir / "prefs.json.damaged");
        // The copy was removed just before, so if it is there after this save, the save must have
        // written it again.
        ASSERT_TRUE(t.set_prefs(json{{"region", "bs"}}).first);
        EXPECT_FALSE(std::filesystem::exists(t.dir / "prefs.json.damaged"));
    }
}

// A file without the prefs key gives the defaults as well, but nothing in it is unusable, so the
// first save makes no copy.
TEST(LoadPrefs, UnknownOrMissingPrefsKeyIsNotDamage) {
    PrefsApp t;
    t.write_file("prefs.json", R"({"install_id":"1"})");
    load_prefs(*t.app);
    ASSERT_TRUE(t.set_prefs(json::object()).first);
    EXPECT_FALSE(std::filesystem::exists(t.dir / "prefs.json.damaged"));
}

// Loading is milder than saving: a profile that set_prefs would refuse is left out, and the other
// members are kept.
TEST(LoadPrefs, OversizedOrNonObjectProfileIsDroppedAlone) {
    struct Case {
        const char* name;
        json profile;
        bool kept;
    };
    // The wrapping {"p":""} takes 8 bytes, so 65,528 + 8 = 65,536 is the largest size kept and one
    // more letter is too many.
    const Case cases[] = {
        {"65,536 bytes", {{"p", std::string(65'528, 'a')}}, true},
        {"65,537 bytes", {{"p", std::string(65'529, 'a')}}, false},
        {"array", json::array({1}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PrefsApp t;
        t.write_file("prefs.json", json{{"prefs", {{"language", "bs"}, {"gravlox", c.profile}}}}.dump());
        load_prefs(*t.app);
        Prefs p = prefs_snapshot(*t.app);
        // The language must survive in all cases, or a bad profile would cost the player the whole
        // record.
        EXPECT_EQ(p.language, Language::bs);
        EXPECT_EQ(p.gravlox.has_value(), c.kept);
    }
}

TEST(SavePrefs, AnnouncesOnlyASuccessfulSave) {
    PrefsApp t;
    load_prefs(*t.app);
    // update_prefs hands the function a record to change and then saves it. Unlike set_prefs, this
    // way can change approvalsHello.
    auto saved = update_prefs(*t.app, [](Prefs& p) { p.approvalsHello = false; });
    ASSERT_TRUE(saved);
    EXPECT_FALSE(prefs_snapshot(*t.app).approvalsHello);
    EXPECT_EQ(t.events_named(prefs_changed_event).size(), 1u);

    // The changed record still has to pass the rules: 7 seconds is refused.
    auto refused = update_prefs(*t.app, [](Prefs& p) { p.clips.seconds = 7; });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, texts::clip_length);
    // Still the one event from the first save.
    EXPECT_EQ(t.events_named(prefs_changed_event).size(), 1u);
}
