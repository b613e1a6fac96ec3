/*
 * Checks validators that look up one named member of a JSON object and return nothing when it is
 * acceptable, or a fixed text from field_texts when it is not. Cases build a tiny object with obj,
 * which lets them tell apart a member that is absent, null, of the wrong type or out of bounds.
 * How null and absence are treated differs between validators, so those cases are spelled out for
 * each kind. The text helpers for control characters and blankness are tested on plain strings
 * first.
 */
#include <gtest/gtest.h>

#include <string>

#include <re2/re2.h>

#include "base/field_checks.hpp"

using namespace korvi::base;

namespace {

// The count is in copies, not bytes: 500 copies of a two-byte character make 1000 bytes. Zero or a
// negative count gives an empty string.
std::string repeat(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// Takes raw member text, so an empty argument yields {} and stands for the absent member. Number
// spellings such as 5.0 reach the parser unchanged.
Json obj(const std::string& member_json) { return Json::parse("{" + member_json + "}"); }

}  // namespace

TEST(FieldChecks, CleanAndBlankText) {
    EXPECT_TRUE(is_clean_text("", false));
    // Invisible format characters pass, as they are not control characters. The literal is split
    // because a hex escape would otherwise swallow the following b as another digit.
    EXPECT_TRUE(is_clean_text("a\xe2\x80\x8b" "b\xe2\x80\xae", false));  // U+200B, U+202E
    EXPECT_FALSE(is_clean_text("a\tb", false));
    // The flag admits tab, CR and LF only among the cases here; NEL, NUL and vertical tab stay
    // refused even when it is true.
    EXPECT_TRUE(is_clean_text("a\tb\r\nc", true));
    EXPECT_FALSE(is_clean_text("a\xc2\x85" "b", true));  // NEL
    // The explicit length keeps the NUL inside the string. Built from the bare literal, it would
    // end after the first letter and pass.
    EXPECT_FALSE(is_clean_text(std::string("a\0b", 3), true));
    EXPECT_FALSE(is_clean_text("\x0b", true));  // vertical tab
    EXPECT_TRUE(is_blank(""));
    // Blankness goes beyond ASCII: the bytes after the tab are U+00A0 and U+3000.
    EXPECT_TRUE(is_blank(" \t\xc2\xa0\xe3\x80\x80"));
    EXPECT_FALSE(is_blank(" x "));
}

TEST(FieldChecks, Text) {
    // The limit counts characters, not bytes: 500 two-byte letters fit a limit of 500 and the
    // 501st breaks it.
    EXPECT_EQ(check_text(obj("\"t\":\"" + repeat("\xc3\xa9", 500) + "\""), "t", 500, true, false), std::nullopt);
    EXPECT_EQ(check_text(obj("\"t\":\"" + repeat("\xc3\xa9", 501) + "\""), "t", 500, true, false), field_texts::text);
    EXPECT_EQ(check_text(obj(R"("t":"   ")"), "t", 10, true, false), field_texts::text);
    EXPECT_EQ(check_text(obj(R"("t":"\u00a0")"), "t", 10, true, false), field_texts::text);
    // Optional text may be blank, empty or null, while required text may be none of these. A wrong
    // type such as 5 fails either way.
    EXPECT_EQ(check_text(obj(R"("t":"   ")"), "t", 10, false, false), std::nullopt);
    EXPECT_EQ(check_text(obj(R"("t":"")"), "t", 10, false, false), std::nullopt);
    EXPECT_EQ(check_text(obj(R"("t":null)"), "t", 10, false, false), std::nullopt);
    EXPECT_EQ(check_text(obj(R"("t":null)"), "t", 10, true, false), field_texts::text);
    EXPECT_EQ(check_text(obj(R"("t":5)"), "t", 10, false, false), field_texts::text);
    EXPECT_EQ(check_text(obj(R"("u":5)"), "t", 10, true, false), field_texts::text);
    // Null gets its own text here even for an optional member, while other wrong types keep the
    // general one.
    EXPECT_EQ(check_text_no_null(obj(R"("t":null)"), "t", 10, false, false), field_texts::text_null);
    EXPECT_EQ(check_text_no_null(obj(R"("t":5)"), "t", 10, false, false), field_texts::text);
    EXPECT_EQ(check_text_no_null(obj(""), "t", 10, false, false), std::nullopt);
}

TEST(FieldChecks, NamesIdsAndChoices) {
    EXPECT_EQ(check_name(obj(R"("n":"Ana")"), "n", 3, true), std::nullopt);
    EXPECT_EQ(check_name(obj(R"("n":"Anna")"), "n", 3, true), field_texts::name);
    // Being optional only lets a name be absent. Once present, it must be neither null nor empty.
    EXPECT_EQ(check_name(obj(R"("n":null)"), "n", 3, false), field_texts::name);
    EXPECT_EQ(check_name(obj(R"("n":"")"), "n", 3, false), field_texts::name);
    EXPECT_EQ(check_name(obj(""), "n", 3, false), std::nullopt);
    EXPECT_EQ(check_nullable_name(obj(R"("n":null)"), "n", 3), std::nullopt);
    EXPECT_EQ(check_nullable_name(obj(R"("n":" ")"), "n", 3), field_texts::name);

    EXPECT_EQ(check_id(obj(R"("i":"0")"), "i", true), std::nullopt);
    // Leading zeros are allowed, here up to 20 digits. The bound is on the value:
    // 18446744073709551616 below also has 20 digits but is one past the unsigned 64-bit maximum.
    EXPECT_EQ(check_id(obj(R"("i":"00000000000000000001")"), "i", true), std::nullopt);
    // A sign, a space, a bare number and the non-ASCII digit U+0661 are all refused, so a lenient
    // number parser would not do.
    for (const char* bad : {R"("18446744073709551616")", R"("+1")", R"(" 1")", "1", R"("")", "null",
                            R"("\u0661")"})
        EXPECT_EQ(check_id(obj(std::string("\"i\":") + bad), "i", false), field_texts::id) << bad;
    EXPECT_EQ(check_optional_id(obj(R"("i":null)"), "i"), std::nullopt);
    EXPECT_EQ(check_optional_id(obj(R"("i":1)"), "i"), field_texts::optional_id);
    EXPECT_EQ(check_bitfield(obj(R"("p":"8")"), "p", true), std::nullopt);
    EXPECT_EQ(check_bitfield(obj(R"("p":8)"), "p", true), field_texts::bitfield);

    EXPECT_EQ(check_choice(obj(R"("c":"en")"), "c", {"en", "bs"}, true), std::nullopt);
    // Choices are compared with case, so EN does not match en.
    EXPECT_EQ(check_choice(obj(R"("c":"EN")"), "c", {"en", "bs"}, true), field_texts::choice);
    EXPECT_EQ(check_choice(obj(R"("c":null)"), "c", {"en"}, false), field_texts::choice);
    EXPECT_EQ(check_choice(obj(""), "c", {"en"}, false), std::nullopt);
    EXPECT_EQ(check_choice(obj(""), "c", {"en"}, true), field_texts::choice);
}

TEST(FieldChecks, Numbers) {
    struct Case {
        const char* value;
        bool ok;
    };
    // The range is -10 to 10. 5.0 and 5e0 equal 5 but are refused for their form, and
    // 9223372036854775808 does not fit a signed 64-bit integer.
    const Case cases[] = {{"5", true},    {"-3", true},     {"5.0", false},  {"5e0", false},
                          {"\"5\"", false}, {"11", false},  {"-11", false},  {"9223372036854775807", false},
                          {"9223372036854775808", false}, {"true", false}};
    // The returned optional holds an error, so has_value() is the opposite of ok.
    for (const Case& c : cases)
        EXPECT_EQ(check_number(obj(std::string("\"n\":") + c.value), "n", -10, 10, true).has_value(), !c.ok)
            << c.value;
    EXPECT_EQ(check_number(obj(R"("n":9223372036854775807)"), "n", 0, INT64_MAX, true), std::nullopt);
    EXPECT_EQ(check_number(obj(R"("n":-9223372036854775808)"), "n", INT64_MIN, 0, true), std::nullopt);
    // Unlike names and choices, an optional number may be null.
    EXPECT_EQ(check_number(obj(R"("n":null)"), "n", 0, 1, false), std::nullopt);
    EXPECT_EQ(check_number(obj(R"("n":null)"), "n", 0, 1, true), field_texts::number);
    EXPECT_EQ(check_duration(obj(R"("duration_s":315360000)"), "duration_s"), std::nullopt);
    EXPECT_EQ(check_duration(obj(R"("duration_s":315360001)"), "duration_s"), field_texts::number);
    EXPECT_EQ(check_duration(obj(R"("duration_s":0)"), "duration_s"), field_texts::number);
}

TEST(FieldChecks, TimesAndPatterns) {
    // Only the shape is checked, so month 13 and hour 99 pass. One and three fraction digits are
    // accepted, four are not.
    for (const char* ok : {"2024-13-45T99:99:99Z", "2024-01-01T00:00:00.5+02:00", "2024-01-01T00:00:00.123-11:30"})
        EXPECT_EQ(check_time(obj(std::string("\"t\":\"") + ok + "\""), "t", false), std::nullopt) << ok;
    // The doubled backslashes leave JSON escapes for the parser to decode: the newline becomes
    // real, and U+0662 takes the place of the first digit of the year.
    for (const char* bad : {"2024-01-01T00:00:00", "2024-01-01T00:00:00.1234Z", "2024-01-01t00:00:00Z",
                            "2024-01-01T00:00:00z", "2024-01-01T00:00:00Z\\n",
                            "\\u0662024-01-01T00:00:00Z", "2024-01-01T00:00:00.123+02:00      "})
        EXPECT_EQ(check_time(obj(std::string("\"t\":\"") + bad + "\""), "t", true), field_texts::time) << bad;
    // The last flag decides whether null is accepted. An absent member passes even when it is
    // false.
    EXPECT_EQ(check_time(obj(R"("t":null)"), "t", true), std::nullopt);
    EXPECT_EQ(check_time(obj(R"("t":null)"), "t", false), field_texts::time);
    EXPECT_EQ(check_time(obj(""), "t", false), std::nullopt);

    static const RE2 digits("^[0-9]{1,8}$");
    EXPECT_EQ(check_pattern(obj(R"("p":"123")"), "p", digits, 8, true), std::nullopt);
    EXPECT_EQ(check_pattern(obj(R"("p":"123\n")"), "p", digits, 8, true), field_texts::pattern);
    // The length limit applies besides the pattern: three digits match the expression but exceed
    // 2.
    EXPECT_EQ(check_pattern(obj(R"("p":"123")"), "p", digits, 2, true), field_texts::pattern);
    EXPECT_EQ(check_pattern(obj(R"("p":null)"), "p", digits, 8, false), field_texts::pattern);
    EXPECT_EQ(check_pattern(obj(""), "p", digits, 8, false), std::nullopt);
    EXPECT_EQ(check_pattern(obj(""), "p", digits, 8, true), field_texts::pattern);
}

TEST(FieldChecks, IdListsAndYesNo) {
    // Repeats are found by comparing text, so 7 and 07 count as different ids although their
    // values are equal.
    EXPECT_EQ(check_id_list(obj(R"("l":["7","07"])"), "l", 1, 5, true), std::nullopt);
    EXPECT_EQ(check_id_list(obj(R"("l":["7","7"])"), "l", 1, 5, true), field_texts::id_list_repeat);
    EXPECT_EQ(check_id_list(obj(""), "l", 1, 5, true), field_texts::id_list_missing);
    EXPECT_EQ(check_id_list(obj(""), "l", 1, 5, false), std::nullopt);
    EXPECT_EQ(check_id_list(obj(R"("l":null)"), "l", 1, 5, false), field_texts::id_list_not_list);
    EXPECT_EQ(check_id_list(obj(R"("l":[])"), "l", 1, 5, false), field_texts::id_list_count);
    EXPECT_EQ(check_id_list(obj(R"("l":["1","2","3"])"), "l", 1, 2, false), field_texts::id_list_count);
    // Items are judged in order and the first problem is reported: this list stops at the bare 2,
    // the next one at its second 1.
    EXPECT_EQ(check_id_list(obj(R"("l":["1",2,"1"])"), "l", 1, 5, false), field_texts::id_list_not_id);
    EXPECT_EQ(check_id_list(obj(R"("l":["1","1",2])"), "l", 1, 5, false), field_texts::id_list_repeat);

    EXPECT_EQ(check_yes_no(obj(R"("b":false)"), "b", true), std::nullopt);
    EXPECT_EQ(check_yes_no(obj(R"("b":null)"), "b", false), field_texts::yes_no);
    EXPECT_EQ(check_yes_no(obj(R"("b":0)"), "b", false), field_texts::yes_no);
    EXPECT_EQ(check_yes_no(obj(""), "b", false), std::nullopt);
    EXPECT_EQ(check_yes_no(obj(""), "b", true), field_texts::yes_no);
    EXPECT_EQ(check_confirmed(obj(R"("c":true)"), "c"), std::nullopt);
    // Only true confirms. False and an absent member give the same text.
    EXPECT_EQ(check_confirmed(obj(R"("c":false)"), "c"), field_texts::confirm);
    EXPECT_EQ(check_confirmed(obj(""), "c"), field_texts::confirm);
}
