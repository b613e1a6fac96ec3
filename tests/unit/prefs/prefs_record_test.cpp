/*
 * Checks the JSON text written for a record: its member order, its compact form and that reading
 * it back gives an equal record. The text goes from prefs_json_text through the strict parser into
 * read_prefs, so the writer and the reader are held to the same names and value words.
 */
#include <gtest/gtest.h>

#include "base/json_strict.hpp"
#include "prefs/prefs.hpp"
#include "prefs/prefs_reader.hpp"

using namespace korvi;
using namespace korvi::prefs;

TEST(PrefsJson, DefaultRecordIsWrittenWholeInDeclaredOrder) {
    const std::string text = prefs_json_text(default_prefs());
    EXPECT_EQ(text.rfind(R"({"language":"en","region":"en","launchMode":"protocol","fivemPath":null,)", 0), 0u) << text;
    // Absent values are written as null and not left out, so the record is always whole.
    EXPECT_NE(text.find(R"("notifyQuietFrom":null,"notifyQuietTo":null,"gravlox":null,"approvalsHello":true,)"),
              std::string::npos);
    EXPECT_NE(text.find(R"("phoneCharacterEn":null,"phoneCharacterBs":null,"phoneCharacterVc":null,)"),
              std::string::npos);
    const std::string tail =
        R"("chatNotify":{"dm":true,"group":true,"mention":true,"reply":true,"friend":true,"callMissed":true,)"
        R"("sound":true,"whilePlaying":true},"clips":{"enabled":false,"seconds":30,"quality":"smooth","sound":true,)"
        R"("chime":true,"hotkey":{"ctrl":false,"alt":true,"shift":false,"key":119},"folder":null,"highlights":true,)"
        R"("highlightsKeep":40}})";
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    // Counts the top-level members. A new one must be added here and in the reader's test for a
    // surplus array element.
    EXPECT_EQ(prefs_json(default_prefs()).size(), 28u);
    // No default value contains a space, so any space found would come from the layout.
    EXPECT_EQ(text.find(' '), std::string::npos);
}

// A member that the writer or reader forgot would come back as its default. Values such as 90
// seconds against the default 30 make that visible in the final comparison.
TEST(PrefsJson, EveryMemberSurvivesWriteAndRead) {
    Prefs p;
    p.language = Language::bs;
    p.region = Region::vc;
    p.launchMode = LaunchMode::direct;
    p.fivemPath = "/opt/FiveM/FiveM.exe";
    p.startWithWindows = true;
    p.startMinimised = false;
    p.closeToTray = false;
    p.minimiseOnPlay = false;
    p.discordPresence = false;
    p.discordShowCharacter = true;
    p.updateOnStart = false;
    p.crashReports = false;
    p.onboarded = true;
    p.notifyEnabled = false;
    p.notifyMode = NotifyMode::always;
    p.notifySound = false;
    p.notifyDnd = true;
    p.notifyQuietFrom = 1320;
    p.notifyQuietTo = 420;
    // Nested objects, a letter outside ASCII and quotation marks test that the profile is escaped
    // and restored exactly.
    p.gravlox = nlohmann::json{{"rank", 3}, {"best", {{"round", 12}}}, {"name", "Žika \"x\""}};
    p.approvalsHello = false;
    p.phoneOn = true;
    p.phoneCharacterEn = 1;
    // The largest 32-bit value, which a signed 32-bit number could not hold.
    p.phoneCharacterBs = 4294967295u;
    // Zero is a value and must not come back as absent.
    p.phoneCharacterVc = 0;
    p.phoneToasts = false;
    // Alternating values reveal two neighbouring members that were swapped.
    p.chatNotify = ChatNotify{false, true, false, true, false, true, false, true};
    p.clips = ClipsPrefs{true, 90, ClipQuality::native, false, false, Hotkey{true, false, true, 65}, "/home/p/Clips",
                         false, 150};

    auto parsed = base::parse_json_strict(prefs_json_text(p));
    ASSERT_TRUE(parsed);
    auto back = read_prefs(*parsed);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, p);
    EXPECT_EQ(*read_prefs(base::Json::parse(prefs_json_text(default_prefs()))), default_prefs());
}
