/*
 * Checks how JSON becomes a Prefs record before any rule is applied. The reader accepts an object
 * or an array by position, fills gaps with defaults, and refuses wrong types, unknown words and
 * numbers that do not fit. Whether a readable value makes sense is left to validation.
 */
#include <gtest/gtest.h>

#include "base/json_strict.hpp"
#include "prefs/prefs_reader.hpp"

using namespace korvi;
using namespace korvi::prefs;
using nlohmann::json;

// A null for fivemPath or gravlox counts the same as a missing member. Unknown members are skipped
// at both levels, here somethingNew and the extra inside the hotkey.
TEST(PrefsReader, ObjectTakesDefaultsForMissingMembersAndIgnoresUnknownOnes) {
    auto p = read_prefs(json{{"language", "bs"},
                             {"somethingNew", {1, 2}},
                             {"fivemPath", nullptr},
                             {"gravlox", nullptr},
                             {"clips", {{"seconds", 60}, {"hotkey", {{"key", 120}, {"extra", true}}}}}});
    ASSERT_TRUE(p) << p.error().message;
    Prefs want;
    want.language = Language::bs;
    want.clips.seconds = 60;
    want.clips.hotkey.key = 120;  // alt keeps its default
    EXPECT_EQ(*p, want);
}

// The position in the array decides the member, so changing the declared order of the fields
// changes what such an array means.
TEST(PrefsReader, ArrayFormReadsMembersByPosition) {
    // language, region, launchMode, fivemPath, startWithWindows; the rest takes its defaults.
    auto p = read_prefs(json::parse(R"(["bs","vc","direct","C:/FiveM/FiveM.exe",true])"));
    ASSERT_TRUE(p) << p.error().message;
    EXPECT_EQ(p->language, Language::bs);
    EXPECT_EQ(p->region, Region::vc);
    EXPECT_EQ(p->launchMode, LaunchMode::direct);
    EXPECT_EQ(p->fivemPath, "C:/FiveM/FiveM.exe");
    EXPECT_TRUE(p->startWithWindows);
    // The sixth member, just past the end of the array, takes its default.
    EXPECT_TRUE(p->startMinimised);

    // Nested records take the array form too.
    auto nested = read_prefs(json{{"clips", json::parse(R"([true,45,"light",false,true,[true,false,false,66]])")}});
    ASSERT_TRUE(nested) << nested.error().message;
    EXPECT_TRUE(nested->clips.enabled);
    EXPECT_EQ(nested->clips.seconds, 45);
    EXPECT_EQ(nested->clips.quality, ClipQuality::light);
    // The inner array is read as ctrl, alt, shift, key. The clips array ends with it, so
    // highlightsKeep below falls back to 40.
    EXPECT_EQ(nested->clips.hotkey, (Hotkey{true, false, false, 66}));
    EXPECT_EQ(nested->clips.highlightsKeep, 40);
}

// The reader does not judge the profile's type. An array passes here and is refused later by
// validation, which has its own sentence for it.
TEST(PrefsReader, ArcadeProfileIsKeptAsGivenForTheRules) {
    auto p = read_prefs(json{{"gravlox", json::array()}});
    ASSERT_TRUE(p);
    EXPECT_EQ(p->gravlox, json::array());
}

TEST(PrefsReader, RefusesWrongShapes) {
    struct Case {
        const char* name;
        const char* input;
        const char* text;  // a part of the reader's message
    };
    // Integers are tried one past their range: 65536 does not fit 16 bits, whose largest value is
    // 65535, and 4294967296 does not fit 32 bits. The record has 28 members, so the surplus array
    // has 29 elements; the hotkey has four, so five are too many. A new member changes these
    // counts.
    const Case cases[] = {
        {"string record", R"("prefs")", "expected struct Prefs"},
        {"null record", "null", "expected struct Prefs"},
        {"number record", "5", "expected struct Prefs"},
        {"surplus array element", R"(["en","en","protocol",null,false,true,true,true,true,false,true,true,false,true,
          "tabbed_out",true,false,null,null,null,true,false,null,null,null,true,{},{},1])",
         "invalid length 29"},
        {"unknown language", R"({"language":"de"})", "unknown variant `de`"},
        {"language in other case", R"({"language":"EN"})", "unknown variant"},
        {"unknown region", R"({"region":"vo"})", "unknown variant `vo`"},
        {"unknown quality", R"({"clips":{"quality":"ultra"}})", "clips: quality"},
        {"boolean as number", R"({"closeToTray":1})", "closeToTray"},
        {"boolean as string", R"({"notifyDnd":"true"})", "expected a boolean"},
        {"text as number", R"({"fivemPath":5})", "fivemPath"},
        {"negative number", R"({"notifyQuietFrom":-1})", "notifyQuietFrom"},
        {"fraction", R"({"clips":{"seconds":30.5}})", "seconds"},
        {"u16 overflow", R"({"clips":{"seconds":65536}})", "u16"},
        {"u32 overflow", R"({"phoneCharacterEn":4294967296})", "u32"},
        {"nested record as string", R"({"chatNotify":"all"})", "expected struct ChatNotify"},
        {"nested surplus", R"({"clips":{"hotkey":[false,true,false,119,1]}})", "invalid length 5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parsed = base::parse_json_strict(c.input);
        // The text itself must be valid JSON, so that the refusal below comes from read_prefs and
        // not from the parser.
        ASSERT_TRUE(parsed);
        auto p = read_prefs(*parsed);
        ASSERT_FALSE(p);
        EXPECT_EQ(p.error().kind, base::ErrorKind::invalid);
        // Looks for a part of the message, because the path to the member and further details may
        // surround it.
        EXPECT_NE(p.error().message.find(c.text), std::string::npos) << p.error().message;
    }
}
