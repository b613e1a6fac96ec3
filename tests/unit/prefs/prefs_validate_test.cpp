/*
 * Checks the rules for a readable record: which values are refused, and how accepted ones are
 * cleaned. Records pass through the reader and then validate_prefs, which returns the cleaned
 * record or the sentence of the broken rule. The key and path helpers are also tested directly at
 * their limits.
 */
#include <gtest/gtest.h>

#include "prefs/prefs_reader.hpp"
#include "prefs/prefs_texts.hpp"
#include "prefs/prefs_validate.hpp"
#include "unit/prefs/prefs_cases.hpp"

using namespace korvi;
using namespace korvi::prefs;
using nlohmann::json;

namespace {
// Reads first and hands back a read error unchanged; otherwise the record is moved into
// validation. Both steps can fail with the kind invalid, so the message tells a broken rule from
// an unreadable record.
base::Result<Prefs> check(const json& record) {
    auto read = read_prefs(record);
    if (!read) return read.error();
    return validate_prefs(std::move(*read));
}
}  // namespace

TEST(ValidatePrefs, EachBrokenRuleAnswersItsSentence) {
    for (const auto& c : korvi::testing::refused_cases()) {
        SCOPED_TRACE(c.name);
        auto r = check(c.record);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, base::ErrorKind::invalid);
        EXPECT_EQ(r.error().message, c.sentence);
    }
}

TEST(ValidatePrefs, AcceptedRecordsAreCleaned) {
    struct Case {
        const char* name;
        json record;
        std::function<void(const Prefs&)> expect;
    };
    // Values at the limit are accepted: "/" + 399 letters is 400 bytes, and a profile of 65,528
    // letters + 8 bytes around them is 65,536. Trimming also removes U+3000, a wide space outside
    // ASCII, and text that is blank after trimming becomes absent.
    const Case cases[] = {
        {"half quiet hours are dropped", {{"notifyQuietFrom", 1320}},
         [](const Prefs& p) {
             // One end without the other is no period, so both are cleared and the record is still
             // accepted.
             EXPECT_FALSE(p.notifyQuietFrom);
             EXPECT_FALSE(p.notifyQuietTo);
         }},
        {"quiet hours over midnight", {{"notifyQuietFrom", 1320}, {"notifyQuietTo", 420}},
         [](const Prefs& p) { EXPECT_EQ(p.notifyQuietTo, 420); }},
        {"empty profile", {{"gravlox", json::object()}}, [](const Prefs& p) { EXPECT_EQ(p.gravlox, json::object()); }},
        {"profile of 65,536 bytes", {{"gravlox", {{"p", std::string(65'528, 'a')}}}},
         [](const Prefs& p) { EXPECT_EQ(json_text_len(*p.gravlox), 65'536u); }},
        {"folder trimmed", {{"clips", {{"folder", "  /home/p/Clips \u3000"}}}},
         [](const Prefs& p) { EXPECT_EQ(p.clips.folder, "/home/p/Clips"); }},
        {"blank folder absent", {{"clips", {{"folder", " \t "}}}},
         [](const Prefs& p) { EXPECT_FALSE(p.clips.folder); }},
        {"folder of 400 bytes", {{"clips", {{"folder", "/" + std::string(399, 'c')}}}},
         [](const Prefs& p) { EXPECT_EQ(p.clips.folder->size(), 400u); }},
        {"FiveM.exe in any case", {{"fivemPath", " /opt/FiveM/fivem.EXE "}},
         [](const Prefs& p) { EXPECT_EQ(p.fivemPath, "/opt/FiveM/fivem.EXE"); }},
        {"bare FiveM.exe", {{"fivemPath", "FiveM.exe"}}, [](const Prefs& p) { EXPECT_EQ(p.fivemPath, "FiveM.exe"); }},
        {"backslash separator", {{"fivemPath", "C:\\FiveM\\FiveM.exe"}},
         [](const Prefs& p) { EXPECT_TRUE(p.fivemPath); }},
        {"blank FiveM path absent", {{"fivemPath", "  "}}, [](const Prefs& p) { EXPECT_FALSE(p.fivemPath); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = check(c.record);
        ASSERT_TRUE(r) << r.error().message;
        // Gets the cleaned record, not the input, so the checks see trimmed and dropped values.
        c.expect(*r);
    }
}

TEST(ValidatePrefs, ClipKeys) {
    struct Case {
        Hotkey key;
        bool ok;
    };
    // The codes from 112 to 135 are F1 to F24 and work alone, except 123, which is F12. Letters,
    // digits and number-pad digits need Ctrl or Alt; Shift is not enough. Space is refused even
    // with all three modifiers.
    const Case cases[] = {
        {{false, false, false, 119}, true},   // F8
        {{false, false, false, 45}, true},    // Insert
        {{false, false, false, 145}, true},   // Scroll Lock
        {{false, false, false, 19}, true},    // Pause
        {{false, false, false, 112}, true},   // F1
        {{false, false, false, 135}, true},   // F24
        {{true, false, false, 65}, true},     // Ctrl + A
        {{false, true, false, 55}, true},     // Alt + 7
        {{false, true, false, 101}, true},    // Alt + number-pad 5
        {{false, true, false, 123}, false},   // F12
        {{false, false, false, 90}, false},   // Z alone
        {{false, false, true, 48}, false},    // Shift + 0
        {{true, true, true, 32}, false},      // Space
        {{false, false, false, 136}, false},  // past F24
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key.key);
        EXPECT_EQ(is_clip_key_allowed(c.key), c.ok);
    }
}

TEST(ValidatePrefs, PathTests) {
    EXPECT_TRUE(is_network_path("\\\\a"));
    EXPECT_TRUE(is_network_path("//a"));
    // Two leading slashes of either kind make a network path, also when mixed.
    EXPECT_TRUE(is_network_path("\\/a"));
    EXPECT_FALSE(is_network_path("/a"));
    EXPECT_TRUE(is_full_path("/home/p"));
    EXPECT_FALSE(is_full_path("home/p"));
    // A full path must start with a slash here, so a drive letter does not count.
    EXPECT_FALSE(is_full_path("D:\\Clips"));
    EXPECT_FALSE(is_full_path(""));
    EXPECT_TRUE(is_fivem_exe_name("FIVEM.exe"));
    EXPECT_FALSE(is_fivem_exe_name("FiveM.ex"));
    EXPECT_FALSE(is_fivem_exe_name("FİveM.exe"));
}
