// The public feeds without a network: the feed table, the patch-notes reshape, the status reader and
// the document reader's depth guard.

#include <gtest/gtest.h>

#include <string>

#include "feed/feeds.hpp"
#include "feed/public_fetch.hpp"
#include "feed/server_status.hpp"
#include "http/url_policy.hpp"

namespace korvi::feed {
namespace {

using base::Json;
using base::Region;

TEST(FeedUrl, EveryKindAndRegionGivesItsExactAllowListedAddress) {
    struct Case {
        FeedKind kind;
        Region region;
        std::string url;
    };
    // Region matters for some feeds only: rules has one address for en and bs and another for vc,
    // and server_status moves to another host for vc.
    const Case cases[] = {
        {FeedKind::server_status, Region::en, "https://ucp.korvi.drovanel.net/api/public/server-status"},
        {FeedKind::server_status, Region::vc, "https://ucp-vc.korvi.drovanel.net/api/public/server-status"},
        {FeedKind::network_status, Region::bs, "https://ucp.korvi.drovanel.net/api/public/network-status"},
        {FeedKind::events, Region::bs, "https://ucp-bs.korvi.drovanel.net/api/events/upcoming?limit=30"},
        {FeedKind::blog, Region::en, "https://ucp.korvi.drovanel.net/api/blog/published"},
        {FeedKind::news, Region::vc, "https://ucp-vc.korvi.drovanel.net/api/news"},
        {FeedKind::patch_notes, Region::vc, "https://wiki.korvirp.drovanel.net/api/pages/reference/changelog"},
        {FeedKind::legal_versions, Region::bs, "https://drovanel.net/legal-versions.json"},
        {FeedKind::rules, Region::en, "https://drovanel.net/rules.json"},
        {FeedKind::rules, Region::bs, "https://drovanel.net/rules.json"},
        {FeedKind::rules, Region::vc, "https://korvirp.drovanel.net/voice/rules.json"},
        {FeedKind::vehicle_media, Region::vc, "https://drovanel.net/cdn/vehicles/manifest.json"},
        {FeedKind::minecraft_online, Region::en, "https://korvi.drovanel.net/data/online.json"},
        {FeedKind::minecraft_events, Region::bs, "https://korvi.drovanel.net/data/events.json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(feed_url(c.kind, c.region), c.url);
    }
    // Whatever the region, no feed address is refused by the fetch policy.
    for (std::size_t k = 0; k < bridge::feed_kind_names.size(); ++k) {
        for (Region r : {Region::en, Region::bs, Region::vc}) {
            // The cast relies on FeedKind counting up from 0 in step with feed_kind_names, so a
            // new kind is covered here only once its name is in that table.
            auto url = feed_url(static_cast<FeedKind>(k), r);
            EXPECT_TRUE(http::check_fetch_url(url)) << url;
        }
    }
}

TEST(PatchNotes, KeepsFourMembersInAscendingOrder) {
    struct Case {
        const char* name;
        const char* answer;
        const char* expected;
    };
    // Title, url and updatedAt are lifted out of "page", while html is taken from the top level
    // with whatever type it has. Other members, such as author and toc, are dropped. A missing
    // member becomes null instead of being left out, and an answer that is not an object gives
    // four nulls.
    const Case cases[] = {
        {"whole", R"({"page":{"title":"T","url":"https://x","updatedAt":5,"author":"a"},"html":"<p>","toc":[1]})",
         R"({"html":"<p>","title":"T","updatedAt":5,"url":"https://x"})"},
        {"page with only a title", R"({"page":{"title":"T"},"html":"<p>","toc":[]})",
         R"({"html":"<p>","title":"T","updatedAt":null,"url":null})"},
        {"page is a string", R"({"page":"x","html":{"odd":true}})",
         R"({"html":{"odd":true},"title":null,"updatedAt":null,"url":null})"},
        {"no page", R"({"html":"<p>"})", R"({"html":"<p>","title":null,"updatedAt":null,"url":null})"},
        {"an array", R"([1,2])", R"({"html":null,"title":null,"updatedAt":null,"url":null})"},
        {"null", R"(null)", R"({"html":null,"title":null,"updatedAt":null,"url":null})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Comparing the written text also pins the order of the members, which a comparison of
        // parsed values would not show.
        EXPECT_EQ(base::json_dump(reshape_patch_notes(Json::parse(c.answer))), c.expected);
    }
}

TEST(ServerStatus, ReadsOnlyWellTypedNonNegativeIntegers) {
    struct Case {
        const char* name;
        const char* doc;
        ServerStatus expected;
    };
    // Each member is read by itself, so a bad one falls back to false or 0 and the others survive:
    // online as text still leaves players at 3. Integers are held to the 32-bit range:
    // 5,000,000,000 becomes 4,294,967,295 and -3 becomes 0. 1e2 is refused although its value is
    // whole, because it is not written as an integer. 18446744073709551616 is one more than 64
    // bits can hold and gives 0, not the cap.
    const Case cases[] = {
        {"capped and clamped", R"({"online":true,"players":5000000000,"maxPlayers":64,"queue":-3})",
         {true, 4'294'967'295u, 64, 0}},
        {"online as text", R"({"online":"true","players":3})", {false, 3, 0, 0}},
        {"fraction, exponent and text", R"({"online":true,"players":1.5,"maxPlayers":1e2,"queue":"4"})",
         {true, 0, 0, 0}},
        {"beyond 64 bits", R"({"online":false,"players":18446744073709551616})", {false, 0, 0, 0}},
        {"extra members", R"({"online":true,"players":7,"maxPlayers":128,"queue":2,"hostname":"KorviRP"})",
         {true, 7, 128, 2}},
        {"an array", R"([true, 5])", {false, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_server_status(Json::parse(c.doc)), c.expected);
    }
    // The offline form carries a hostname member, which the parsed status compared above does not
    // show.
    EXPECT_EQ(base::json_dump(offline_server_status()),
              R"({"hostname":"","maxPlayers":0,"online":false,"players":0,"queue":0})");
}

TEST(ReadJsonDocument, RefusesEmptyBrokenAndTooDeepBodies) {
    EXPECT_FALSE(read_json_document(""));
    EXPECT_FALSE(read_json_document("<html>503</html>"));
    // The body must be one JSON value; a second value after a complete first one refuses the whole
    // body.
    EXPECT_FALSE(read_json_document("{} {}"));
    // A body of "null" is a valid document holding a null value, which is not the same as a
    // refusal. The assertion stops the test before the next line would read an empty result.
    ASSERT_TRUE(read_json_document("null"));
    EXPECT_TRUE(read_json_document("null")->is_null());
    // The limit is inclusive: exactly max_document_depth nested arrays still pass.
    const std::string deep_ok = std::string(max_document_depth, '[') + std::string(max_document_depth, ']');
    EXPECT_TRUE(read_json_document(deep_ok));
    // Megabytes of brackets would overflow the stack when the value is later copied or written.
    const std::string deep = std::string(2'000'000, '[') + std::string(2'000'000, ']');
    // The brackets balance, so this is well-formed JSON and only its depth gets it refused.
    EXPECT_FALSE(read_json_document(deep));
}

}  // namespace
}  // namespace korvi::feed
