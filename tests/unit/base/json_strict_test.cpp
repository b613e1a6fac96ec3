/*
 * Tests strict JSON parsing, typed readers for parsed values, the exact wording of their errors,
 * and dumping. The readers write through an out parameter and return an optional error text, so an
 * empty return means success. The table of number cases goes through parse_json_strict first,
 * which also pins how each spelling is stored before it is read. By default a repeated member
 * fails the parse; a policy can permit it for chosen objects by their path.
 */
#include <gtest/gtest.h>

#include <array>

#include "base/json_strict.hpp"

using namespace korvi::base;

// Names are tracked per object, so b inside a and b beside it do not clash. Malformed input of
// every kind listed, trailing content included, gets one common message.
TEST(ParseJsonStrict, RefusesRepeatedMembersAtAnyDepth) {
    struct Case {
        const char* text;
        const char* error;  // empty: parses
    } cases[] = {
        {R"({"a": 1, "b": 2})", ""},
        {R"({"a": 1, "a": 2})", "duplicate field `a`"},
        {R"({"x": {"round": 1, "round": 2}})", "duplicate field `round`"},
        {R"([{"id": 1}, {"id": 2}])", ""},  // the same name in sibling objects is fine
        {R"({"a": {"b": 1}, "b": 1})", ""},
        {R"([[{"k": 1, "k": 1}]])", "duplicate field `k`"},
        {"", "expected a JSON value"},
        {"{", "expected a JSON value"},
        {"1 2", "expected a JSON value"},
        {"nul", "expected a JSON value"},
        {"\"\\ud800\"", "expected a JSON value"},  // lone surrogate escape
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto r = parse_json_strict(c.text);
        if (*c.error == '\0') {
            EXPECT_TRUE(r);
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().kind, ErrorKind::invalid);
            EXPECT_EQ(r.error().message, c.error);
        }
    }
}

TEST(ParseJsonStrict, ValuesReadAsTheRestOfTheCoreExpects) {
    auto r = parse_json_strict(R"({"u": 3, "i": -3, "f": 1.5, "e": 1e2, "big": 18446744073709551615,
                                  "s": "a\u00e9\n", "n": null, "t": true, "l": [1, [2, {}]]})");
    ASSERT_TRUE(r);
    const Json& j = *r;
    // The sign decides the stored kind: 3 is unsigned and -3 is signed. An exponent makes 1e2 a
    // float although its value is whole.
    EXPECT_TRUE(j["u"].is_number_unsigned());
    EXPECT_TRUE(j["i"].is_number_integer() && !j["i"].is_number_unsigned());
    EXPECT_TRUE(j["f"].is_number_float());
    EXPECT_TRUE(j["e"].is_number_float());
    // This is the unsigned 64-bit maximum, which neither a signed integer nor a double could hold
    // exactly.
    EXPECT_EQ(j["big"].get<std::uint64_t>(), 18446744073709551615ull);
    EXPECT_EQ(j["s"], "a\xc3\xa9\n");
    EXPECT_EQ(j["l"].dump(), "[1,[2,{}]]");
    EXPECT_EQ(j, Json::parse(json_dump(j)));

    // A large string argument arrives whole; invalid UTF-8 and very deep nesting are refused.
    const std::string blob(300000, 'x');
    auto big = parse_json_strict("{\"data\":\"" + blob + "\"}");
    ASSERT_TRUE(big);
    EXPECT_EQ((*big)["data"].get_ref<const std::string&>().size(), blob.size());
    // The byte FF never occurs in valid UTF-8.
    EXPECT_FALSE(parse_json_strict("\"\xff\""));
    // The nesting limit lies somewhere between these two: 500 levels parse and 5000 are refused.
    EXPECT_TRUE(parse_json_strict(std::string(500, '[') + std::string(500, ']')));
    EXPECT_FALSE(parse_json_strict(std::string(5000, '[') + std::string(5000, ']')));
}

TEST(JsonStrictTexts, InvalidTypeNamesWhatWasFound) {
    struct Case {
        Json value;
        const char* text;
    } cases[] = {
        {"x", "invalid type: string \"x\", expected a boolean"},
        {5, "invalid type: integer `5`, expected a boolean"},
        {-5, "invalid type: integer `-5`, expected a boolean"},
        {1.5, "invalid type: floating point `1.5`, expected a boolean"},
        {nullptr, "invalid type: null, expected a boolean"},
        {Json::array(), "invalid type: sequence, expected a boolean"},
        {Json::object(), "invalid type: map, expected a boolean"},
    };
    for (const auto& c : cases) EXPECT_EQ(invalid_type_text(c.value, "a boolean"), c.text);
    bool b = true;
    EXPECT_EQ(read_bool(Json(true), b), std::nullopt);
    // The string is not converted, even though it spells a boolean.
    EXPECT_EQ(read_bool(Json("true"), b), "invalid type: string \"true\", expected a boolean");
}

TEST(JsonStrictTexts, VariantAndFieldTexts) {
    std::array<std::string_view, 1> one{"a"};
    std::array<std::string_view, 2> two{"a", "b"};
    std::array<std::string_view, 3> three{"a", "b", "c"};
    // The wording follows the number of choices: one stands alone, two are joined by "or", and
    // three become a list after "one of".
    EXPECT_EQ(unknown_variant_text("x", one), "unknown variant `x`, expected `a`");
    EXPECT_EQ(unknown_variant_text("x", two), "unknown variant `x`, expected `a` or `b`");
    EXPECT_EQ(unknown_variant_text("x", three), "unknown variant `x`, expected one of `a`, `b`, `c`");
    EXPECT_EQ(missing_field_text("round"), "missing field `round`");
    EXPECT_EQ(duplicate_field_text("round"), "duplicate field `round`");

    // The result is an index into the name table. Starting at 9, outside the two entries, shows
    // that the reader really wrote 1.
    std::size_t i = 9;
    EXPECT_EQ(read_unit_variant(Json("b"), two, i), std::nullopt);
    EXPECT_EQ(i, 1u);
    // A variant may also be written as an object with a single key whose value is null. An empty
    // object or a non-null value, as below, is refused.
    EXPECT_EQ(read_unit_variant(Json{{"a", nullptr}}, two, i), std::nullopt);
    EXPECT_EQ(i, 0u);
    EXPECT_EQ(read_unit_variant(Json(3), two, i), "invalid type: integer `3`, expected string or map");
    EXPECT_EQ(read_unit_variant(Json::object(), two, i), "invalid value: map, expected map with a single key");
    EXPECT_EQ(read_unit_variant(Json{{"a", 1}}, two, i), "invalid type: integer `1`, expected unit variant");
}

// The width bounds the value: 255 fits 8 bits and 256 does not. Negative zero is accepted as 0,
// while -1 is refused at any sign-free width tried here.
TEST(ReadNumbers, WidthsSignsFractionsAndStrings) {
    struct Case {
        const char* json;
        unsigned bits;
        bool ok;
        std::uint64_t want;
    } cases[] = {
        {"255", 8, true, 255},
        {"256", 8, false, 0},
        {"0", 8, true, 0},
        {"4294967295", 32, true, 4294967295u},
        {"4294967296", 32, false, 0},
        {"18446744073709551615", 64, true, 18446744073709551615ull},
        {"18446744073709551616", 64, false, 0},  // held as a float by the reader: not an integer
        {"-1", 64, false, 0},
        {"-0", 64, true, 0},
        {"1.5", 64, false, 0},
        {"1.0", 32, false, 0},  // a fraction in form is not an integer
        {"1e3", 32, false, 0},
        {"\"7\"", 32, false, 0},
        {"true", 8, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        auto parsed = parse_json_strict(c.json);
        ASSERT_TRUE(parsed);
        // No case expects 12345, so a reader that reported success without storing a value would
        // be caught.
        std::uint64_t out = 12345;
        auto err = read_unsigned(*parsed, c.bits, out);
        EXPECT_EQ(!err.has_value(), c.ok) << err.value_or("");
        if (c.ok) {
            EXPECT_EQ(out, c.want);
        }
    }
    std::uint64_t out = 0;
    // A whole number outside the range is an "invalid value", while a float or string is an
    // "invalid type". The width supplies the type name, so 8 bits reads as u8.
    EXPECT_EQ(read_unsigned(Json(-1), 64, out), "invalid value: integer `-1`, expected u64");
    EXPECT_EQ(read_unsigned(Json(256), 8, out), "invalid value: integer `256`, expected u8");
    EXPECT_EQ(read_unsigned(Json(1.5), 64, out), "invalid type: floating point `1.5`, expected u64");
    EXPECT_EQ(read_unsigned(Json("7"), 32, out), "invalid type: string \"7\", expected u32");

    double d = 0;
    // Integers are accepted and widened to 3.0, but a numeric string is not.
    EXPECT_EQ(read_double(Json(3), d), std::nullopt);
    EXPECT_EQ(d, 3.0);
    EXPECT_EQ(read_double(Json(-2.25), d), std::nullopt);
    EXPECT_EQ(d, -2.25);
    EXPECT_EQ(read_double(Json("3"), d), "invalid type: string \"3\", expected f64");
}

TEST(JsonDump, KeysAscendAndBadUtf8IsReplaced) {
    // Json keeps its members sorted by key, so b then a is dumped as a then b.
    Json j = {{"b", 1}, {"a", 2}};
    EXPECT_EQ(json_dump(j), R"({"a":2,"b":1})");
    // The stray byte is dumped as EF BF BD, the UTF-8 form of U+FFFD, and does not make the dump
    // fail.
    EXPECT_EQ(json_dump(Json(std::string("a\xFF"))), "\"a\xEF\xBF\xBD\"");
    OJson o;
    o["kind"] = "local";
    o["message"] = "m";
    EXPECT_EQ(json_dump(o), R"({"kind":"local","message":"m"})");
}

TEST(ParseJsonStrict, DuplicatePolicyDecidesPerObjectAndTheLaterValueCounts) {
    // Repeats allowed only among the members of the top-level "map" object, and anywhere inside
    // "free"; every other repeat fails.
    const DuplicatePolicy policy = [](std::span<const JsonPathStep> path, std::string_view) {
        // The path leads from the root to the object holding the repeat. It is empty for the root
        // itself, so its length must be tested before path[0] is read. Size 1 limits "map" to its
        // direct members, while "free" has no such bound.
        return (path.size() == 1 && path[0].key == "map") || (!path.empty() && path[0].key == "free");
    };
    auto r = parse_json_strict(R"({"map": {"a": 1, "b": 2, "a": {"x": 3}}, "free": [{"k": 1, "k": 2}]})", policy);
    ASSERT_TRUE(r) << r.error().message;
    // The later value replaces the first one entirely, even when its type differs: 1 gives way to
    // an object.
    EXPECT_EQ((*r)["map"]["a"], Json({{"x", 3}}));
    EXPECT_EQ((*r)["free"][0]["k"], 2);

    // These fall outside the policy: the first repeat is in the root with an empty path, the
    // second is one level too deep, and in the third the path starts at "list".
    for (const char* text : {R"({"map": {}, "map": {}})", R"({"map": {"a": {"y": 1, "y": 2}}})",
                             R"({"list": [{"map": {"a": 1, "a": 2}}]})"}) {
        SCOPED_TRACE(text);
        auto refused = parse_json_strict(text, policy);
        ASSERT_FALSE(refused);
        EXPECT_TRUE(refused.error().message.starts_with("duplicate field")) << refused.error().message;
    }
}
