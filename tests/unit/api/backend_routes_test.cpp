/*
 * Checks the table of backend routes, the lookups over it and the writing of query strings.
 * Templates are expanded into concrete paths, which must lead back to their own route, while
 * altered forms of the same paths must not. Further tests fix the table's counts and numbers, the
 * separate internal list for POST requests, and the patterns made from templates. Route numbers
 * and totals are written out here, so a change to the table has to be matched in these tests.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/api_texts.hpp"
#include "api/backend_routes.hpp"

using namespace korvi::api;
using korvi::base::Json;

namespace {

// Every concrete path a template stands for, with placeholders and classes filled by `id` and
// short samples: one path per alternative of each group.
std::vector<std::string> sample_paths(std::string_view tpl, const std::string& id) {
    // Starts with one empty path because each step extends the paths already there; an empty list
    // would stay empty.
    std::vector<std::string> out{""};
    std::size_t i = 0;
    auto append = [&](const std::string& s) {
        for (std::string& p : out) p += s;
    };
    while (i < tpl.size()) {
        if (tpl.substr(i).starts_with("{id}")) {
            append(id);
            i += 4;
        } else if (tpl.substr(i).starts_with("{slug}")) {
            append("summer-race-2");
            i += 6;
        } else if (tpl[i] == '(') {
            // The first closing bracket ends the group, so groups must not be nested.
            const std::size_t end = tpl.find(')', i);
            std::vector<std::string> alts;
            std::string_view body = tpl.substr(i + 1, end - i - 1);
            for (std::size_t s = 0;;) {
                const std::size_t bar = body.find('|', s);
                // The last alternative has no bar after it; npos as the length then takes the rest
                // of the group.
                alts.emplace_back(body.substr(s, bar == std::string_view::npos ? bar : bar - s));
                if (bar == std::string_view::npos) break;
                s = bar + 1;
            }
            // Each path so far is joined with each alternative: two paths and three alternatives
            // give six.
            std::vector<std::string> next;
            for (const std::string& p : out)
                for (const std::string& a : alts) next.push_back(p + a);
            out = next;
            i = end + 1;
        } else if (tpl[i] == '[') {
            // "[0-9]{3,15}" and "[a-z0-9_-]{1,60}": the class's first character, the least count times.
            const std::size_t close = tpl.find(']', i);
            const std::size_t brace_end = tpl.find('}', close);
            // For "[0-9]{3,15}" the class closes at index 4, the count starts at 6 and the comma
            // is at 7, so 7 - 4 - 2 = 1 character is read, "3", and "000" is appended. The count
            // must have a comma; a plain {3} would not be read correctly.
            const int least = std::stoi(std::string(tpl.substr(close + 2, tpl.find(',', close) - close - 2)));
            append(std::string(static_cast<std::size_t>(least), tpl[i + 1]));
            i = brace_end + 1;
        } else {
            append(std::string(1, tpl[i]));
            ++i;
        }
    }
    return out;
}

// Turns a missing route into 0, which works as long as no route carries that number itself.
std::size_t found(HttpMethod m, std::string_view path) {
    const ApiRoute* r = find_api_route(m, path);
    return r ? r->number : 0;
}

}  // namespace

// Finding a route by its own sample paths also proves that no other route gets in ahead of it for
// them.
TEST(BackendRoutes, EveryRouteIsFoundByItsOwnPathsAndNotByTrickedOnes) {
    const auto routes = api_routes();
    ASSERT_EQ(routes.size(), 180u);
    for (const ApiRoute& r : routes) {
        SCOPED_TRACE(std::string(http_method_name(r.method)) + " " + std::string(r.path_template));
        const bool has_id = r.path_template.find("{id}") != std::string_view::npos;
        for (const std::string& path : sample_paths(r.path_template, "12")) {
            SCOPED_TRACE(path);
            EXPECT_EQ(found(r.method, path), r.number);
            EXPECT_EQ(found(r.method, path + "/"), 0u) << "trailing slash";
            EXPECT_EQ(found(r.method, path + "\n"), 0u) << "trailing line feed";
            // substr(4) drops "/api" and keeps the next slash, so "/api/events" becomes
            // "/api//events". This and the two checks after it rely on templates starting with
            // "/api".
            EXPECT_EQ(found(r.method, "/api/" + path.substr(4)), 0u) << "doubled slash";
            EXPECT_EQ(found(r.method, "/API" + path.substr(4)), 0u) << "upper case";
            EXPECT_EQ(found(r.method, "/api/x/.." + path.substr(4)), 0u) << "dot segment";
            EXPECT_EQ(found(r.method, path + "?a=1"), 0u) << "query inside the path";
        }
        if (!has_id) continue;
        // Eleven digits are one too many. The others are no digits, a sign, an encoded slash, a
        // trailing space and two Arabic-Indic digits, which a Unicode-aware digit test would let
        // through.
        for (const std::string bad_id : {"12345678901", "", "1a", "-1", "+1", "1%2F2", "\xd9\xa1\xd9\xa2", "1 "}) {
            SCOPED_TRACE("id " + std::string(bad_id));
            // The check is only that this route is not the one found: a text such as 1a may be a
            // valid slug for another route.
            for (const std::string& path : sample_paths(r.path_template, bad_id))
                EXPECT_NE(found(r.method, path), r.number);
        }
        for (const std::string& path : sample_paths(r.path_template, "1234567890"))
            EXPECT_EQ(found(r.method, path), r.number) << "ten-digit id";
    }
}

// A row naming a validator or filter must hold its function, and a row without a name must hold
// none. A name that failed to resolve would otherwise leave a body unchecked or an answer
// unfiltered.
TEST(BackendRoutes, GeneratedRowsResolveTheirValidatorsAndFilters) {
    std::size_t validators = 0, filters = 0, public_routes = 0;
    for (const ApiRoute& r : api_routes()) {
        SCOPED_TRACE(r.path_template);
        EXPECT_EQ(r.validator_name.empty(), r.body_validator == nullptr);
        EXPECT_EQ(r.filter_name.empty(), r.response_filter == nullptr);
        // Every validator starts with the object check, so no body at all is refused.
        if (r.body_validator) {
            ++validators;
            EXPECT_EQ(r.body_validator(Json()), texts::body_not_object);
        }
        if (r.response_filter) ++filters;
        if (!r.requires_session) ++public_routes;
    }
    // These totals change whenever a route gains or loses a validator, a filter or its session
    // requirement, so such a change can't pass unnoticed.
    EXPECT_EQ(validators, 41u);
    EXPECT_EQ(filters, 3u);
    EXPECT_EQ(public_routes, 5u);
}

TEST(BackendRoutes, LookupCases) {
    struct Case {
        HttpMethod method;
        const char* path;
        std::size_t entry;  // 0: none
    };
    // The method is part of the match: GET and PUT on the same path are entries 8 and 9, and
    // DELETE has none. Fixed words win over slugs, so categories gives 98 and not 99. A thread
    // number of 555 is found, but 12 is too short and 16 digits are too long. Percent-encoded
    // digits are not decoded. The heartbeat and chat-assertion paths are absent because only the
    // internal lookup knows them.
    const Case cases[] = {
        {HttpMethod::GET, "/api/characters/12", 8},
        {HttpMethod::PUT, "/api/characters/12", 9},
        {HttpMethod::DELETE, "/api/characters/12", 0},
        {HttpMethod::POST, "/api/characters/12", 0},
        {HttpMethod::GET, "/api/characters/12345678901", 0},
        {HttpMethod::GET, "/api/characters/abc", 0},
        {HttpMethod::GET, "/api/characters/12/", 0},
        {HttpMethod::GET, "/api/characters//12", 0},
        {HttpMethod::GET, "/api/characters/%31%32", 0},
        {HttpMethod::GET, "/api/characters/12%2Fedit-history", 0},
        {HttpMethod::GET, "/api/characters/../characters/12", 0},
        {HttpMethod::GET, "/api/characters/./12", 0},
        {HttpMethod::GET, "/api/events/categories", 98},
        {HttpMethod::GET, "/api/events/summer-race-2", 99},
        {HttpMethod::GET, "/api/events", 97},
        {HttpMethod::GET, "/api/help/search", 68},
        {HttpMethod::GET, "/api/help/how-to", 69},
        {HttpMethod::GET, "/api/help/Search", 0},
        {HttpMethod::GET, "/api/rankings/board/top_10-x", 103},
        {HttpMethod::GET, "/api/launcher/phone/7/threads/12", 0},
        {HttpMethod::GET, "/api/launcher/phone/7/threads/555", 143},
        {HttpMethod::GET, "/api/launcher/phone/7/threads/1234567890123456", 0},
        {HttpMethod::POST, "/api/launcher/chat-assertion", 0},
        {HttpMethod::POST, "/api/launcher/phone/7/heartbeat", 0},
        {HttpMethod::POST, "/api/launcher/vehicles/1/bookings/npc_bay/2/cancel", 180},
        {HttpMethod::POST, "/api/launcher/vehicles/1/bookings/garage/2/cancel", 0},
        {HttpMethod::GET, "", 0},
        {HttpMethod::GET, "api/characters", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(http_method_name(c.method)) + " " + c.path);
        EXPECT_EQ(found(c.method, c.path), c.entry);
    }
    // The length is given because a view made from the bare literal would stop at the zero byte
    // and ask for "/api/characters", a different path.
    EXPECT_EQ(found(HttpMethod::GET, std::string_view("/api/characters\0/12", 18)), 0u);
    // No pattern reaches 200 bytes; the length rule still refuses long input before any pattern runs.
    EXPECT_EQ(found(HttpMethod::GET, "/api/events/" + std::string(189, 'a')), 0u);
}

// Both internal paths gave nothing in the ordinary lookup above, so a caller reaches them only
// through find_internal_post_route.
TEST(BackendRoutes, InternalPostGatewaySearchesTheInternalListLast) {
    const ApiRoute* heartbeat = find_internal_post_route("/api/launcher/phone/7/heartbeat");
    ASSERT_NE(heartbeat, nullptr);
    EXPECT_EQ(heartbeat->validator_name, "validate_phone_heartbeat");
    EXPECT_TRUE(heartbeat->requires_session);
    // A validator returns nullopt for a body it accepts and the refusal text otherwise.
    EXPECT_EQ(heartbeat->body_validator(Json::parse(R"({"attach":true})")), std::nullopt);
    EXPECT_EQ(heartbeat->body_validator(Json::parse(R"({"attach":true,"x":1})")), texts::unknown_field);

    const ApiRoute* assertion = find_internal_post_route("/api/launcher/chat-assertion");
    ASSERT_NE(assertion, nullptr);
    // This route has no validator, so callers must test the pointer before calling it.
    EXPECT_EQ(assertion->body_validator, nullptr);
    EXPECT_EQ(internal_api_routes().size(), 2u);

    // A POST route of the main list wins.
    const ApiRoute* answer = find_internal_post_route("/api/launcher/phone/7/call/answer");
    ASSERT_NE(answer, nullptr);
    // Compares addresses and not contents: both lookups must return the very same row of the main
    // table.
    EXPECT_EQ(answer, find_api_route(HttpMethod::POST, "/api/launcher/phone/7/call/answer"));

    for (const char* bad : {"/api/launcher/phone/7//heartbeat", "/api/launcher/phone/../7/heartbeat",
                            "/api/launcher/phone/12345678901/heartbeat", "/api/launcher/me"})
        EXPECT_EQ(find_internal_post_route(bad), nullptr) << bad;
    // A known path with more text behind it, 28 + 180 = 208 bytes, must not pass as a match on its
    // beginning.
    EXPECT_EQ(find_internal_post_route("/api/launcher/chat-assertion" + std::string(180, 'x')), nullptr);
}

// The anchors make a pattern cover the whole path, groups are carried over unchanged, and a
// placeholder is replaced each time it occurs.
TEST(BackendRoutes, RoutePatternReplacesPlaceholders) {
    EXPECT_EQ(route_pattern("/api/events/{slug}/(rsvp|review)"), R"(^/api/events/[a-z0-9-]{1,120}/(rsvp|review)$)");
    EXPECT_EQ(route_pattern("/api/x/{id}/y/{id}"), R"(^/api/x/\d{1,10}/y/\d{1,10}$)");
}

// The file name may hold no slash or dot segment, the ending has to be an accepted image type,
// which svg is not, and the id takes ASCII digits alone.
TEST(BackendRoutes, BugImagePaths) {
    EXPECT_TRUE(is_bug_image_path("/api/bugs/12/attachments/shot_1-a.png"));
    EXPECT_TRUE(is_bug_image_path("/api/bugs/12/attachments/x.jpeg"));
    EXPECT_FALSE(is_bug_image_path("/api/bugs/12/attachments/x.svg"));
    EXPECT_FALSE(is_bug_image_path("/api/bugs/12/attachments/../x.png"));
    EXPECT_FALSE(is_bug_image_path("/api/bugs/\xd9\xa1/attachments/x.png"));
}

TEST(BackendQuery, WritesFormEncodedPairsInKeyOrder) {
    // This is form encoding: a space becomes a plus, the star stays and the tilde becomes %7E,
    // unlike ordinary percent encoding of addresses, which leaves the tilde alone.
    auto q = write_backend_query({{"b", "x y"}, {"a", "1"}, {"empty", ""}, {"z", "&=/?\xc3\xa9+*-._~"}});
    ASSERT_TRUE(q);
    EXPECT_EQ(*q, "a=1&b=x+y&empty=&z=%26%3D%2F%3F%C3%A9%2B*-._%7E");
    // The pairs come back sorted but not encoded. Whoever sends them has to encode them once, and
    // text from write_backend_query must not be encoded again.
    auto pairs = backend_query_pairs({{"b", "x y"}, {"a", "1"}});
    ASSERT_TRUE(pairs);
    EXPECT_EQ(*pairs, (std::vector<std::pair<std::string, std::string>>{{"a", "1"}, {"b", "x y"}}));
    // No pairs is a success with an empty text, not a refusal.
    auto none = write_backend_query({});
    ASSERT_TRUE(none);
    EXPECT_EQ(*none, "");
}

TEST(BackendQuery, RefusesBadPairs) {
    QueryMap eight;
    for (char c = 'a'; c < 'a' + 8; ++c) eight[std::string(1, c)] = "v";
    EXPECT_TRUE(write_backend_query(eight));
    QueryMap nine = eight;
    nine["i"] = "v";
    auto too_many = write_backend_query(nine);
    ASSERT_FALSE(too_many);
    EXPECT_EQ(too_many.error(), korvi::base::Error::invalid(texts::too_many_query));

    // 120 characters in 240 bytes, the longest value allowed; the bad list adds one letter to it.
    std::string accented;
    for (int i = 0; i < 120; ++i) accented += "\xc3\xa9";
    EXPECT_TRUE(write_backend_query({{"page_Size", accented}, {std::string(24, 'k'), "1"}}));

    // Each map holds one pair that breaks one rule: the key's characters or length, the value's
    // length, a control character or broken UTF-8. The trace below reads the first pair, so no map
    // here may be empty.
    const QueryMap bad[] = {
        {{"a-b", "1"}},
        {{"a1", "1"}},
        {{std::string(25, 'k'), "1"}},
        {{"", "1"}},
        {{"a", accented + "e"}},
        {{"a", "line\nfeed"}},
        {{"a", "next\xc2\x85line"}},
        {{"a", "del\x7f"}},
        {{"a", "\xff"}},
        {{"k\xc3\xa9", "1"}},
    };
    for (const QueryMap& q : bad) {
        SCOPED_TRACE(q.begin()->first + "=" + q.begin()->second);
        auto r = write_backend_query(q);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), korvi::base::Error::invalid(texts::bad_query));
    }
}
