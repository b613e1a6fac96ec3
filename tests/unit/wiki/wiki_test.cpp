// The wiki's input rules, request addresses and page reshape, without a network.

#include <gtest/gtest.h>

#include <string>

#include "base/json_strict.hpp"
#include "wiki/wiki.hpp"
#include "wiki/wiki_texts.hpp"

namespace korvi::wiki {
namespace {

TEST(WikiSlug, PatternAndByteLimit) {
    // The segment is 81 characters long: one leading character and 80 more, which is the longest
    // that passes.
    const std::string seg80 = "a" + std::string(80, 'b');
    struct Case {
        std::string slug;
        bool ok;
    };
    // Segments take lower-case ASCII letters, digits, "_" and "-", but may not start with "-" or
    // be empty, which rules out a trailing or doubled slash. At most six segments are allowed. The
    // segment limits and the 200-byte limit apply separately, so a slug can pass one and fail the
    // other.
    const Case cases[] = {
        {"guides/getting-started", true},
        {"a", true},
        {"0_x-y", true},
        {seg80, true},
        {seg80 + "b", false},  // a segment of 82 characters
        {"a/b/c/d/e/f", true},
        {"a/b/c/d/e/f/g", false},  // seven segments
        {"Guides", false},
        {"-guides", false},
        {"guides/", false},
        {" guides", false},  // never trimmed
        {"", false},
        {"guides//x", false},
        {"gu ides", false},
        {"č", false},
        {seg80 + "/" + seg80 + "/" + seg80, false},  // 245 bytes: over 200 though every segment fits
        {seg80 + "/" + seg80 + "/" + std::string(36, 'c'), true},  // exactly 200 bytes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slug);
        EXPECT_EQ(is_wiki_slug(c.slug), c.ok);
    }
}

TEST(WikiUrl, BuildsQueriesInOrderOrRefusesInput) {
    const std::string w = "https://wiki.korvirp.drovanel.net";
    // The three accented letters take two bytes each. This text must pass while one more letter
    // fails, which shows that the limit counts characters.
    const std::string hundred = std::string(97, 'a') + "čćž";  // 100 characters, 103 bytes
    struct Case {
        const char* name;
        WikiQuery kind;
        std::string arg;
        std::optional<std::string> lang;
        std::string expected;  // the URL, or the refusal
    };
    // Parameters come in the order q, limit, lang, and lang is added only for exactly "bs". Search
    // text is trimmed first and checked afterwards, so a tab at the ends is harmless but one
    // between words is refused; slugs are not trimmed. A space becomes "+", so a real plus has to
    // become %2B to stay distinct. Other characters are encoded by UTF-8 byte, which turns é into
    // %C3%A9. The tree query leaves its argument out of the URL altogether.
    const Case cases[] = {
        {"tree ignores arg", WikiQuery::tree, "../../x", std::nullopt, w + "/api/tree"},
        {"tree in bs", WikiQuery::tree, "", "bs", w + "/api/tree?lang=bs"},
        {"two words", WikiQuery::search, "  two words \n", std::nullopt, w + "/api/search?q=two+words&limit=25"},
        {"search in bs", WikiQuery::search, "car", "bs", w + "/api/search?q=car&limit=25&lang=bs"},
        {"BS is not bs", WikiQuery::search, "car", "BS", w + "/api/search?q=car&limit=25"},
        {"en adds nothing", WikiQuery::page, "a/b", "en", w + "/api/pages/a/b"},
        {"page in bs", WikiQuery::page, "a/b", "bs", w + "/api/pages/a/b?lang=bs"},
        {"tab trimmed at the ends", WikiQuery::search, "\tcar\t", std::nullopt, w + "/api/search?q=car&limit=25"},
        {"reserved bytes encoded", WikiQuery::search, "a&b=c#d/é", std::nullopt,
         w + "/api/search?q=a%26b%3Dc%23d%2F%C3%A9&limit=25"},
        {"Q&A", WikiQuery::search, "Q&A", std::nullopt, w + "/api/search?q=Q%26A&limit=25"},
        {"c++", WikiQuery::search, "c++", "bs", w + "/api/search?q=c%2B%2B&limit=25&lang=bs"},
        {"how to join?", WikiQuery::search, "how to join?", std::nullopt, w + "/api/search?q=how+to+join%3F&limit=25"},
        {"100 characters", WikiQuery::search, hundred, std::nullopt, ""},
        {"101 characters", WikiQuery::search, hundred + "x", std::nullopt, std::string(texts::bad_search)},
        {"only spaces", WikiQuery::search, " \u00a0 ", std::nullopt, std::string(texts::bad_search)},
        {"empty", WikiQuery::search, "", std::nullopt, std::string(texts::bad_search)},
        {"a tab inside", WikiQuery::search, "two\twords", std::nullopt, std::string(texts::bad_search)},
        {"a C1 control", WikiQuery::search, "a\u0085b", std::nullopt, std::string(texts::bad_search)},
        {"capital slug", WikiQuery::page, "Guides", "bs", std::string(texts::bad_slug)},
        {"space before slug", WikiQuery::page, " guides", std::nullopt, std::string(texts::bad_slug)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto url = wiki_url(c.kind, c.arg, c.lang);
        if (c.expected.empty()) {
            EXPECT_TRUE(url);
        } else if (c.expected.starts_with("https://")) {
            ASSERT_TRUE(url) << url.error().message;
            EXPECT_EQ(url->text(), c.expected);
            EXPECT_TRUE(url->still_checked()) << "the client would refuse it before sending";
        } else {
            ASSERT_FALSE(url);
            EXPECT_EQ(url.error().kind, base::ErrorKind::invalid);
            EXPECT_EQ(url.error().message, c.expected);
        }
    }
}

// The twelve are five members beside the page and seven inside it. Members outside this set, such
// as "x" and "extra", are dropped, and missing ones become null, so the result has the same shape
// for every answer here. Even an answer that is not an object gives a full record of nulls instead
// of an error.
TEST(WikiPage, CopiesTwelveValuesInAscendingOrder) {
    struct Case {
        const char* name;
        const char* answer;
        const char* expected;
    };
    const Case cases[] = {
        {"whole",
         R"({"page":{"title":"T","slug":"a","summary":"S","author":"A","category":"C","updatedAt":1,"url":"u","x":1},
             "breadcrumbs":[1],"children":[],"html":"<p>","related":null,"toc":[2],"extra":true})",
         R"({"breadcrumbs":[1],"children":[],"html":"<p>","page":{"author":"A","category":"C","slug":"a","summary":"S",)"
         R"("title":"T","updatedAt":1,"url":"u"},"related":null,"toc":[2]})"},
        {"no page member", R"({"html":"<p>","toc":[]})",
         R"({"breadcrumbs":null,"children":null,"html":"<p>","page":{"author":null,"category":null,"slug":null,)"
         R"("summary":null,"title":null,"updatedAt":null,"url":null},"related":null,"toc":[]})"},
        {"not an object", R"([1])",
         R"({"breadcrumbs":null,"children":null,"html":null,"page":{"author":null,"category":null,"slug":null,)"
         R"("summary":null,"title":null,"updatedAt":null,"url":null},"related":null,"toc":null})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Comparing the dumped text rather than JSON values makes the key order count as well.
        EXPECT_EQ(base::json_dump(parse_wiki_page(base::Json::parse(c.answer))), c.expected);
    }
}

}  // namespace
}  // namespace korvi::wiki
