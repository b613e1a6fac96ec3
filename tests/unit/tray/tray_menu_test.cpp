/*
 * Checks the functions behind the tray's display by input and output alone. JSON is read into two
 * counts and an optional call; the counts become the tooltip, and the call becomes extra entries
 * at the top of the menu, both in English or Bosnian. Call names are measured in characters, not
 * bytes: up to 80 are valid, while the menu shows the first 60. The last test samples single
 * pixels of the badge picture.
 */
#include <gtest/gtest.h>

#include <limits>

#include "tray/desktop_state.hpp"
#include "tray/tray_menu.hpp"

namespace korvi::tray {
namespace {

using nlohmann::json;

/// The menu as "id=label" lines; a separator is "-", a disabled item ends in " (disabled)".
std::vector<std::string> lines(const std::vector<platform::TrayItem>& menu) {
    std::vector<std::string> out;
    for (const auto& item : menu) {
        // The empty label alone marks a separator, so its id and enabled flag do not enter the
        // comparison.
        if (item.label.empty()) {
            out.push_back("-");
            continue;
        }
        out.push_back(item.id + "=" + item.label + (item.enabled ? "" : " (disabled)"));
    }
    return out;
}

TEST(TrayMenu, WithoutACallInBothLanguages) {
    EXPECT_EQ(lines(build_tray_menu(false, std::nullopt)),
              (std::vector<std::string>{"open=Open the launcher", "-", "play_en=Play KorviRP",
                                        "play_vc=Play Vardel Voice", "-", "quit=Quit"}));
    EXPECT_EQ(lines(build_tray_menu(true, std::nullopt)),
              (std::vector<std::string>{"open=Otvori launcher", "-", "play_en=Igraj KorviRP",
                                        "play_vc=Igraj Vardel Voice", "-", "quit=Izlaz"}));
}

TEST(TrayMenu, CallSection) {
    // A valid name may be longer than the menu shows. These 70 letters are cut to 60, with nothing
    // appended to mark the cut.
    const std::string long_name(70, 'c');
    EXPECT_EQ(lines(build_tray_menu(false, CallMenu{long_name, false, false})),
              (std::vector<std::string>{"call_title=In call: " + std::string(60, 'c') + " (disabled)",
                                        "call_mute=Mute", "call_deafen=Deafen", "call_leave=Leave call", "-",
                                        "open=Open the launcher", "-", "play_en=Play KorviRP",
                                        "play_vc=Play Vardel Voice", "-", "quit=Quit"}));

    // With both flags set, the labels name what a click will do, not the current state: a muted
    // call offers to unmute.
    auto bs = lines(build_tray_menu(true, CallMenu{"Ekipa", true, true}));
    // Guards the begin() + 5 below, which would run past the end of a shorter menu. The five lines
    // are the four call entries and their separator.
    ASSERT_GE(bs.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(bs.begin(), bs.begin() + 5),
              (std::vector<std::string>{"call_title=U pozivu: Ekipa (disabled)", "call_mute=Uključi mikrofon",
                                        "call_deafen=Uključi zvuk", "call_leave=Napusti poziv", "-"}));
    auto en = lines(build_tray_menu(false, CallMenu{"Crew", true, true}));
    EXPECT_EQ(en[1], "call_mute=Unmute");
    EXPECT_EQ(en[2], "call_deafen=Undeafen");
    auto bs_unmuted = lines(build_tray_menu(true, CallMenu{"Ekipa", false, false}));
    EXPECT_EQ(bs_unmuted[1], "call_mute=Isključi mikrofon");
    EXPECT_EQ(bs_unmuted[2], "call_deafen=Isključi zvuk");

    // Sixty characters, not bytes: a name of emoji is cut between characters.
    std::string emoji;
    // Each emoji takes four bytes, so 61 of them make 244 bytes and the label keeps 60 * 4 = 240.
    // A cut at 60 bytes would leave only fifteen.
    for (int i = 0; i < 61; ++i) emoji += "\xf0\x9f\x8e\xae";
    auto cut = build_tray_menu(false, CallMenu{emoji, false, false});
    EXPECT_EQ(cut[0].label, "In call: " + emoji.substr(0, 60 * 4));
}

TEST(DesktopTooltip, CountsAndCap) {
    struct Case {
        std::uint32_t mentions, unread;
        bool bosnian;
        std::string tooltip;
    };
    // The sum of two such values is 8589934590, which does not fit in 32 bits; the tooltip must
    // still show the cap.
    const std::uint32_t max = std::numeric_limits<std::uint32_t>::max();
    // The number shown is mentions plus unread, as in 1 + 2 = 3. A zero sum shows the bare name,
    // and anything above 999 stays at 999 without a plus sign.
    const Case cases[] = {
        {0, 0, false, "Korvi"},
        {0, 0, true, "Korvi"},
        {1, 2, false, "Korvi: 3 unread"},
        {1, 2, true, "Korvi: 3 nepročitano"},
        {0, 999, false, "Korvi: 999 unread"},
        {0, 1500, false, "Korvi: 999 unread"},
        {max, max, true, "Korvi: 999 nepročitano"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tooltip);
        EXPECT_EQ(desktop_tooltip(c.mentions, c.unread, c.bosnian), c.tooltip);
    }
}

TEST(DesktopState, ReadsObjectAndArrayForms) {
    auto plain = read_desktop_state(json::parse(R"({"mentions":0,"unread":3})"));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->unread, 3u);
    // Leaving out the call means the same as the null in the next case: no call.
    EXPECT_FALSE(plain->call);

    auto null_call = read_desktop_state(json::parse(R"({"mentions":1,"unread":0,"call":null,"other":true})"));
    ASSERT_TRUE(null_call);
    EXPECT_FALSE(null_call->call);

    // In the array form the order carries the meaning: mentions, unread, call, and inside the call
    // name, muted, deafened.
    auto array = read_desktop_state(json::parse(R"([2,5,["Crew",false,true]])"));
    ASSERT_TRUE(array);
    EXPECT_EQ(array->mentions, 2u);
    EXPECT_EQ(array->unread, 5u);
    EXPECT_EQ(array->call, (CallMenu{"Crew", false, true}));

    // Unknown members are ignored inside the call as well as at the top level.
    auto extra = read_desktop_state(json::parse(R"({"mentions":0,"unread":0,"call":{"name":"A","muted":true,"deafened":false,"id":"9"}})"));
    ASSERT_TRUE(extra);
    EXPECT_EQ(extra->call, (CallMenu{"A", true, false}));

    struct Bad {
        const char* text;
        const char* message;
    };
    // The object form may leave out the call, but an array of two elements is refused for its
    // length. 4294967296 is 2^32, one more than an unsigned 32-bit count can hold.
    const Bad bad[] = {
        {R"({"mentions":0,"unread":0,"call":{"name":"A","muted":true}})", "missing field `deafened`"},
        {R"({"unread":0})", "missing field `mentions`"},
        {R"([1,2])", "invalid length 2, expected struct DesktopState with 3 elements"},
        {R"({"mentions":-1,"unread":0})", nullptr},
        {R"({"mentions":4294967296,"unread":0})", nullptr},
        {R"({"mentions":0,"unread":0,"call":"A"})", nullptr},
        {R"("state")", nullptr},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.text);
        auto r = read_desktop_state(json::parse(b.text));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, base::ErrorKind::invalid);
        // A null message means that only the error kind is fixed for this case. Comparing a string
        // with a null pointer would be undefined, so the check is skipped.
        if (b.message) {
            EXPECT_EQ(r.error().message, b.message);
        }
    }
}

TEST(DesktopState, CallNames) {
    std::string emoji80;
    // 80 emoji take 320 bytes and must still pass, which shows that the limit does not count
    // bytes.
    for (int i = 0; i < 80; ++i) emoji80 += "\xf0\x9f\x98\x80";
    struct Case {
        const char* name;
        std::string call_name;
        bool valid;
    };
    // Spaces around a word are accepted, but a name made only of blanks is not, and no-break
    // spaces count as blanks. Control characters are refused even between letters. The U+0085
    // literal is split because the "e" after it would otherwise be read as another hex digit.
    const Case cases[] = {
        {"a word", "Crew", true},
        {"spaces around a word", "  Crew  ", true},
        {"only spaces", "   ", false},
        {"empty", "", false},
        {"only no-break spaces", "\xc2\xa0\xc2\xa0", false},
        {"80 characters", std::string(80, 'x'), true},
        {"81 characters", std::string(81, 'x'), false},
        {"80 four-byte emoji", emoji80, true},
        {"81 emoji", emoji80 + "\xf0\x9f\x98\x80", false},
        {"a tab", "Cr\tew", false},
        {"a line break", "Cr\new", false},
        {"U+0085", "Cr\xc2\x85" "ew", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_valid_call_name(c.call_name), c.valid);
    }
}

TEST(DesktopState, MentionBadgePixels) {
    auto px = mention_badge_rgba();
    // The picture is 16 pixels wide, stored row by row with four bytes per pixel, so (7, 7) starts
    // at (7 * 16 + 7) * 4 = 476.
    auto at = [&](int x, int y) { return &px[static_cast<std::size_t>((y * 16 + x) * 4)]; };
    EXPECT_EQ(std::vector<int>(at(7, 7), at(7, 7) + 4), (std::vector<int>{0xE5, 0x39, 0x35, 0xFF}));
    // d is the distance from the centre at (7.5, 7.5). For (1, 7) that is the root of 6.5² + 0.5²,
    // which still falls on the white ring; one pixel further left is already transparent.
    EXPECT_EQ(std::vector<int>(at(1, 7), at(1, 7) + 4), (std::vector<int>{0xFF, 0xFF, 0xFF, 0xFF}));  // d = 6.52
    EXPECT_EQ(at(0, 7)[3], 0) << "d = 7.52 lies outside the ring";
    EXPECT_EQ(at(0, 0)[3], 0) << "corners are transparent";
}

}  // namespace
}  // namespace korvi::tray
