/*
 * Checks the UTF-8 layer: validating, decoding and encoding, counting and cutting by scalar value,
 * and classifying white space and control characters. Trimming and word joining are tested against
 * the same white space set. Expected texts are written as raw bytes, so the results do not depend
 * on the encoding of the source.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/utf8.hpp"

using namespace korvi::base;

TEST(Utf8, ValidityRefusesOverlongsSurrogatesAndTruncation) {
    struct Case {
        const char* name;
        std::string text;
        // Validity goes beyond the byte pattern: F4 90 80 80 is well shaped but decodes to
        // 0x110000, one past the largest scalar, and C0 AF spells a slash in two bytes where one
        // is enough.
        bool valid;
    } cases[] = {
        {"ascii", "Chrome", true},
        {"two three four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true},
        {"largest scalar", "\xF4\x8F\xBF\xBF", true},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false},
        {"overlong slash", "\xC0\xAF", false},
        {"overlong three byte", "\xE0\x80\xAF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"truncated", "\xE2\x82", false},
        {"stray continuation", "\x80", false},
        {"empty", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_valid_utf8(c.text), c.valid);
    }
}

TEST(Utf8, CountsAndCutsByScalarValues) {
    // Eight bytes but four scalars, of 1, 2, 4 and 1 bytes, so the first three characters take
    // seven bytes.
    const std::string s = "a\xC3\xA9\xF0\x9F\x98\x80z";  // a é 😀 z
    EXPECT_EQ(char_count(s), 4u);
    EXPECT_EQ(first_chars(s, 0), "");
    EXPECT_EQ(first_chars(s, 2), "a\xC3\xA9");
    EXPECT_EQ(first_chars(s, 3), "a\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ(first_chars(s, 4), s);
    EXPECT_EQ(first_chars(s, 100), s);
}

TEST(Utf8, WhiteSpaceIsTheUnicodeProperty) {
    const char32_t white[] = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000,
                              0x2005, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    for (char32_t cp : white) EXPECT_TRUE(is_white_space(cp)) << std::hex << unsigned(cp);
    // Zero-width space, byte order mark, Mongolian vowel separator and the information separators are not.
    const char32_t not_white[] = {0x200B, 0xFEFF, 0x180E, 0x1C, 0x1F, 0x00, 'a', 0x200C};
    for (char32_t cp : not_white) EXPECT_FALSE(is_white_space(cp)) << std::hex << unsigned(cp);
}

TEST(Utf8, ControlRanges) {
    EXPECT_TRUE(is_control(0x00));
    EXPECT_TRUE(is_control(0x1F));
    EXPECT_FALSE(is_control(0x20));
    EXPECT_FALSE(is_control(0x7E));
    EXPECT_TRUE(is_control(0x7F));
    EXPECT_TRUE(is_control(0x9F));
    // The upper control range ends at 0x9F; 0xA0 is the no-break space, which counts as white
    // space instead.
    EXPECT_FALSE(is_control(0xA0));
    EXPECT_TRUE(has_control_char("ok\xC2\x85"));  // U+0085
    EXPECT_FALSE(has_control_char("caf\xC3\xA9"));
}

TEST(Utf8, TrimAndJoinWords) {
    const std::string nbsp = "\xC2\xA0", ideo = "\xE3\x80\x80", zwsp = "\xE2\x80\x8B";
    // Trimming works on whole characters at both ends, here two and three bytes long, and leaves
    // the inner space alone.
    EXPECT_EQ(trim_white_space(nbsp + " \t ab c\n" + ideo), "ab c");
    EXPECT_EQ(trim_white_space(" \t\n"), "");
    EXPECT_EQ(trim_white_space(zwsp + "x" + zwsp), zwsp + "x" + zwsp);  // not White_Space
    // Unlike trimming, joining also shrinks each inner run of white space, of whatever kind, to
    // one plain space.
    EXPECT_EQ(join_words("  Chrome \t on" + nbsp + nbsp + "Windows  "), "Chrome on Windows");
    EXPECT_EQ(join_words(" \x0B\x0C "), "");
    // Stray bytes never come out as invalid UTF-8.
    EXPECT_EQ(join_words("a\xFF b"), "a\xEF\xBF\xBD b");
}

TEST(Utf8, DecodeAndEncodeRoundTrip) {
    std::string out;
    for (char32_t cp : {U'A', U'\u00E9', U'\u20AC', U'\U0001F600', U'\U0010FFFF'}) append_utf8(out, cp);
    std::size_t i = 0;
    EXPECT_EQ(next_code_point(out, i), U'A');
    EXPECT_EQ(next_code_point(out, i), U'\u00E9');
    EXPECT_EQ(next_code_point(out, i), U'\u20AC');
    EXPECT_EQ(next_code_point(out, i), U'\U0001F600');
    EXPECT_EQ(next_code_point(out, i), U'\U0010FFFF');
    // Each call moves the index past one character; 1 + 2 + 3 + 4 + 4 bytes bring it to 14, the
    // end.
    EXPECT_EQ(i, out.size());
    // A surrogate has no UTF-8 form, so the replacement character is written in its place.
    std::string bad;
    append_utf8(bad, 0xD800);
    EXPECT_EQ(bad, "\xEF\xBF\xBD");
}
