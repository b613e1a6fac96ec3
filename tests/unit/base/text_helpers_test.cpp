/*
 * Pins the edge cases of the helpers that take loosely typed JSON or text from outside: cleaning
 * display text, parsing 64-bit ids, collecting ids from a list, and looking up a region. Unusable
 * input gives no value, no match or an unchanged set rather than an exception.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/text_helpers.hpp"

using namespace korvi::base;
using nlohmann::json;

TEST(CleanText, Cases) {
    const std::string zwsp = "\xE2\x80\x8B", rlo = "\xE2\x80\xAE", bom = "\xEF\xBB\xBF", wj = "\xE2\x81\xA0";
    struct Case {
        const char* name;
        json value;
        // The limit counts characters, not bytes: three accented letters cut at 2 leave four
        // bytes.
        std::size_t limit;
        // No value means a non-string or nothing left after cleaning. The cut comes after that
        // check and after trimming, so "abc" at limit 0 is an empty string and "abc def" at 4
        // keeps its space.
        std::optional<std::string> want;
    } cases[] = {
        {"number", 12, 64, std::nullopt},
        {"null", nullptr, 64, std::nullopt},
        {"three spaces", "   ", 64, std::nullopt},
        {"only a zero-width space", zwsp, 64, std::nullopt},
        {"NUL and tab become spaces", std::string("Chrome\0 on\tWindows", 18), 64, "Chrome on Windows"},
        {"long word cut", std::string(70, 'x'), 64, std::string(64, 'x')},
        {"trailing space after cut stays", "abc def", 4, "abc "},
        {"right-to-left override", "ev" + rlo + "il", 64, "ev il"},
        {"byte order mark and word joiner", bom + "a" + wj + "b", 64, "a b"},
        {"C1 control", "a\xC2\x9B" "b", 64, "a b"},
        {"line separator", "a\xE2\x80\xA8" "b", 64, "a b"},
        {"cut never splits a character", "\xC3\xA9\xC3\xA9\xC3\xA9", 2, "\xC3\xA9\xC3\xA9"},
        {"accented text kept", "Sarajevo, Bosna i Hercegovina", 96, "Sarajevo, Bosna i Hercegovina"},
        {"zero limit", "abc", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(clean_text(&c.value, c.limit), c.want);
    }
    EXPECT_EQ(clean_text(static_cast<const json*>(nullptr), 10), std::nullopt);
    EXPECT_EQ(clean_text(std::optional<json>{}, 10), std::nullopt);
}

TEST(ParseSnowflake, Cases) {
    struct Case {
        // Length is limited apart from value: twenty zeros parse as 0, twenty-one are refused.
        // Twenty digits can still overflow, as 18446744073709551616 does by one.
        std::string text;
        std::optional<std::uint64_t> want;
    } cases[] = {
        {"0", 0},
        {"007", 7},
        {"18446744073709551615", 18446744073709551615ull},
        {"18446744073709551616", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {std::string(21, '0'), std::nullopt},
        {std::string(20, '0'), 0},
        {"+1", std::nullopt},
        {"-1", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"", std::nullopt},
        {"12a", std::nullopt},
        {"\xD9\xA1", std::nullopt},  // Arabic-Indic digit one
        {"1234567890123456789", 1234567890123456789ull},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_snowflake(c.text), c.want);
    }
}

TEST(CollectIdStrings, AddsValidTextIdsOnce) {
    json entries = json::array({{{"id", "12"}}, {{"id", 12}}, {{"id", "12"}}, json::object(), "13",
                                {{"id", "0012"}}, {{"id", "x1"}}, nullptr});
    // The set starts with an entry to show that collecting adds to it. "0012" and "12" stay
    // separate because ids are kept as text, not as numbers.
    std::set<std::string> ids{"99"};
    collect_id_strings(entries, ids);
    EXPECT_EQ(ids, (std::set<std::string>{"0012", "12", "99"}));
    collect_id_strings(json::object({{"id", "5"}}), ids);  // not a list
    EXPECT_EQ(ids.size(), 3u);
}

TEST(HasRegionEntry, MatchesChatCodesExactly) {
    json vo = json::array({{{"region", "vo"}}});
    // Region::vc is spelled "vo" in these entries, so "vc" itself does not match it.
    EXPECT_TRUE(has_region_entry(vo, Region::vc));
    EXPECT_FALSE(has_region_entry(vo, Region::bs));
    EXPECT_FALSE(has_region_entry(json::array({{{"region", "vo "}}}), Region::vc));
    EXPECT_FALSE(has_region_entry(json::array({{{"region", "vc"}}}), Region::vc));
    EXPECT_FALSE(has_region_entry(json::array(), Region::en));
    // The first three entries have the wrong shape and must be skipped without hiding the valid
    // one at the end.
    json mixed = json::array({"en", {{"region", 1}}, {{"name", "en"}}, {{"region", "en"}}});
    EXPECT_TRUE(has_region_entry(mixed, Region::en));
    EXPECT_FALSE(has_region_entry(mixed, Region::bs));
}
