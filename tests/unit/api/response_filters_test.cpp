/*
 * Checks how response filters trim JSON answers in place, and that routes carry the right filter.
 * Filters work from the member names at one level and leave unexpected shapes alone; a separate
 * stripper then removes secrets at any depth tested here.
 */
#include <gtest/gtest.h>

#include "api/backend_routes.hpp"
#include "api/response_filters.hpp"
#include "base/sensitive.hpp"

using namespace korvi::api;
using korvi::base::Json;

// Filtering is one level deep: admin_note goes from the character itself but stays inside traits
// and in the sibling object.
TEST(ResponseFilters, CharacterKeepsOnlyItsMembers) {
    Json a = Json::parse(R"({"character":{"id":3,"phone_number":"555","traits":{"deep":{"admin_note":1}},
                                          "admin_note":"x","steam_hex":"1"},"other":{"admin_note":2}})");
    filter_character(a, {});
    EXPECT_EQ(a, Json::parse(R"({"character":{"id":3,"phone_number":"555","traits":{"deep":{"admin_note":1}}},
                                 "other":{"admin_note":2}})"));
    // Without an object under the exact key "character", the answer must come back unchanged.
    for (const char* untouched : {R"({"character":[1,{"x":1}]})", R"({"character":null})", R"([{"character":{}}])",
                                  R"({"Character":{"x":1}})"}) {
        Json v = Json::parse(untouched);
        filter_character(v, {});
        EXPECT_EQ(v, Json::parse(untouched)) << untouched;
    }
}

// An allowed-name list decides what stays, so reviewer_note is dropped without being named.
TEST(ResponseFilters, EventKeepsItsTwentySixMembers) {
    Json a = Json::parse(R"({"event":{"reward_kp":5,"reviewer_note":"no","slug":"s","is_featured":true}})");
    filter_event(a, {});
    EXPECT_EQ(a, Json::parse(R"({"event":{"reward_kp":5,"slug":"s","is_featured":true}})"));
}

// Here named members are dropped and the rest kept, so the unknown x survives.
TEST(ResponseFilters, EventListDropsReviewMembersUnlessMine) {
    const char* answer = R"({"events":[{"id":1,"reviewer_note":"n","submitted_by":"u","x":1},7,[{"reviewer_note":1}]],
                             "reviewer_note":"top"})";
    const char* filtered = R"({"events":[{"id":1,"x":1},7,[{"reviewer_note":1}]],"reviewer_note":"top"})";
    struct Case {
        QueryMap query;
        bool kept;
    };
    // Only the exact pair scope=mine keeps the review members; case matters in both name and
    // value.
    const Case cases[] = {{{{"scope", "mine"}}, true}, {{{"scope", "all"}}, false}, {{{"scope", "MINE"}}, false},
                          {{}, false}, {{{"Scope", "mine"}}, false}};
    for (const Case& c : cases) {
        Json a = Json::parse(answer);
        filter_event_list(a, c.query);
        EXPECT_EQ(a, Json::parse(c.kept ? answer : filtered));
    }
}

TEST(ResponseFilters, AttachedToTheirRoutesAndFollowedByTheStripper) {
    const ApiRoute* categories = find_api_route(HttpMethod::GET, "/api/events/categories");
    ASSERT_NE(categories, nullptr);
    EXPECT_EQ(categories->response_filter, nullptr);
    const ApiRoute* character = find_api_route(HttpMethod::GET, "/api/characters/4");
    ASSERT_NE(character, nullptr);
    // A fatal check, because the pointer is called below.
    ASSERT_EQ(character->response_filter, &filter_character);
    // A kept member stays; a kept member holding a secret loses it to the stripper that always follows.
    Json a = Json::parse(R"({"character":{"phone_number":"5","traits":{"bank_pin_hash":"h"}},"api_secret":"s"})");
    character->response_filter(a, {});
    korvi::base::strip_sensitive_fields(a);
    EXPECT_EQ(a, Json::parse(R"({"character":{"phone_number":"5","traits":{}}})"));
}
