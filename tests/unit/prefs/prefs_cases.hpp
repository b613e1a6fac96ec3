/*
 * Builds a table of preference records that must be refused, pairing each with the text expected
 * in the answer. A row names just the members that matter to it; reading fills in the rest from
 * the defaults, so a failing row points at the rule under test. The tests loop over the table, use
 * the name as the trace label and compare the refusal with the sentence.
 */
#pragma once
// Records that break one rule each, with the sentence the rule answers. Shared by the validation
// tests and the command tests, which also check that a refused record changes nothing on disk.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "prefs/prefs_texts.hpp"

namespace korvi::testing {

struct RefusedCase {
    std::string name;
    nlohmann::json record;
    // Does not own its text, so a new row must name something that outlives the table, not a
    // temporary string.
    std::string_view sentence;
};

// Wraps the combination as clips.hotkey, so the result can stand as a record by itself. All four
// members are given because a missing alt would take its default of true and turn "A alone" into
// Alt + A.
inline nlohmann::json with_hotkey(bool ctrl, bool alt, bool shift, int key) {
    return {{"clips", {{"hotkey", {{"ctrl", ctrl}, {"alt", alt}, {"shift", shift}, {"key", key}}}}}};
}

inline std::vector<RefusedCase> refused_cases() {
    namespace t = prefs::texts;
    using nlohmann::json;
    // Limits are met from just outside: 1440 is one past 1439, the last minute of a day, and "/" +
    // 390 letters + "/FiveM.exe" is 1 + 390 + 10 = 401 bytes. A path such as //server/clips also
    // starts like a full path, so its row shows that the network rule gives its own answer. The
    // last row breaks two rules and pins which one is reported.
    return {
        {"equal quiet hours", {{"notifyQuietFrom", 600}, {"notifyQuietTo", 600}}, t::quiet_hours},
        {"quiet start past the day", {{"notifyQuietFrom", 1440}, {"notifyQuietTo", 10}}, t::quiet_hours},
        {"quiet end past the day", {{"notifyQuietFrom", 10}, {"notifyQuietTo", 1440}}, t::quiet_hours},
        {"profile array", {{"gravlox", json::array()}}, t::profile_invalid},
        {"profile string", {{"gravlox", "x"}}, t::profile_invalid},
        {"profile number", {{"gravlox", 5}}, t::profile_invalid},
        {"profile boolean", {{"gravlox", false}}, t::profile_invalid},
        // {"p":"<65,529 bytes>"} is 65,537 bytes of compact JSON.
        {"profile of 65,537 bytes", {{"gravlox", {{"p", std::string(65'529, 'a')}}}}, t::profile_too_large},
        {"clip length 25", {{"clips", {{"seconds", 25}}}}, t::clip_length},
        {"clip length 0", {{"clips", {{"seconds", 0}}}}, t::clip_length},
        {"highlights 30", {{"clips", {{"highlightsKeep", 30}}}}, t::highlights_keep},
        {"F12 alone", with_hotkey(false, false, false, 123), t::clip_key},
        {"F12 with Ctrl", with_hotkey(true, false, false, 123), t::clip_key},
        {"A alone", with_hotkey(false, false, false, 65), t::clip_key},
        {"Shift + A", with_hotkey(false, false, true, 65), t::clip_key},
        {"number-pad 5 alone", with_hotkey(false, false, false, 101), t::clip_key},
        {"Space with every modifier", with_hotkey(true, true, true, 32), t::clip_key},
        {"key 0", with_hotkey(true, true, false, 0), t::clip_key},
        {"folder on a share", {{"clips", {{"folder", "\\\\server\\clips"}}}}, t::clips_folder_network},
        {"folder slash backslash", {{"clips", {{"folder", "/\\server/clips"}}}}, t::clips_folder_network},
        {"folder two slashes", {{"clips", {{"folder", "  //server/clips"}}}}, t::clips_folder_network},
        {"folder relative", {{"clips", {{"folder", "Clips"}}}}, t::clips_folder_path},
        {"folder drive-relative", {{"clips", {{"folder", "C:Clips"}}}}, t::clips_folder_path},
        {"folder with a drive letter", {{"clips", {{"folder", "D:\\Clips"}}}}, t::clips_folder_path},
        {"folder of 401 bytes", {{"clips", {{"folder", "/" + std::string(400, 'c')}}}}, t::clips_folder_path},
        {"folder with a line break", {{"clips", {{"folder", "/home/p/Cl\nips"}}}}, t::clips_folder_path},
        {"folder with U+0085", {{"clips", {{"folder", "/home/p/Cl\xC2\x85ips"}}}}, t::clips_folder_path},
        {"FiveM path with a tab", {{"fivemPath", "/opt/Five\tM/FiveM.exe"}}, t::fivem_path_invalid},
        {"FiveM path of 401 bytes", {{"fivemPath", "/" + std::string(390, 'f') + "/FiveM.exe"}}, t::fivem_path_invalid},
        {"FiveM path on a share", {{"fivemPath", "\\\\server\\FiveM\\FiveM.exe"}}, t::fivem_path_network},
        {"FiveM path to a folder", {{"fivemPath", "/opt/FiveM"}}, t::fivem_path_not_exe},
        {"FiveM path to a backup", {{"fivemPath", "/opt/FiveM/FiveM.exe.bak"}}, t::fivem_path_not_exe},
        {"first rule wins", {{"notifyQuietFrom", 5}, {"notifyQuietTo", 5}, {"clips", {{"seconds", 25}}}},
         t::quiet_hours},
    };
}

}  // namespace korvi::testing
