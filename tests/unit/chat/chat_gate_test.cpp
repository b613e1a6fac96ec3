// The request gate's checks, as one table: a route, its parameters, query and body give either the exact
// request that would be sent (method, path with query, body bytes) or the exact error the interface gets.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "chat/chat_error.hpp"
#include "chat/chat_gate.hpp"
#include "chat/chat_routes.hpp"
#include "config/app_config.hpp"

namespace korvi::chat {
namespace {

using nlohmann::json;

// One row of the table: what the caller hands to the gate, and the text that outcome() must
// produce for it.
struct GateCase {
    const char* what;
    const char* route;
    std::vector<std::string> params;
    // No query and a query without pairs are different inputs, but both must leave the path
    // without a "?".
    std::optional<ChatQuery> query;
    std::string body;    // JSON text; empty: no body
    std::string expect;  // "METHOD /v1/...[\nbody]", an error sentence, or empty: it passes
};

// Refusals by the gate happen before anything is sent, so their JSON has no status key, unlike
// errors made from a server's answer.
std::string invalid(std::string_view message) {
    return json({{"kind", "invalid"}, {"message", message}}).dump();
}

// What the gate makes of a case: the request line and body, or the error's JSON.
std::string outcome(const RouteSpec& route, const GateCase& c) {
    // An empty text and the text "null" both become a JSON null here, which is why a route that
    // takes no body accepts either one but refuses "{}".
    const json body = c.body.empty() ? json(nullptr) : json::parse(c.body);
    // Two steps can refuse a case: the gate's own checks, then the building of the URL from the
    // prepared path and query. Both errors are turned into text in the same way, so a row does not
    // show which step refused.
    auto prepared = prepare_request(route, c.params, c.query, body);
    if (!prepared) return chat_error_json(prepared.error()).dump();
    auto url = route_url(prepared->path, prepared->query);
    if (!url) return chat_error_json(url.error()).dump();
    // The origin is cut off below so that rows hold only the path and query. The prefix is checked
    // first, because substr would otherwise cut at a meaningless place, or throw if the text were
    // shorter than the origin.
    const std::string origin = "https://" + std::string(config::hosts::chat);
    std::string target = url->text();
    EXPECT_TRUE(target.starts_with(origin)) << target;
    // The client checks the very same text again before it sends it.
    EXPECT_TRUE(url->still_checked()) << target;
    std::string out = std::string(api::http_method_name(route.method)) + " " + target.substr(origin.size());
    // The body is added exactly as it would be sent, so rows also pin its key order and spacing.
    if (prepared->body) out += "\n" + *prepared->body;
    return out;
}

// The two sides of the length limit for a query value: 200 characters pass and 201 are refused.
const std::string s200(200, 'q');
const std::string s201(201, 'q');

TEST(ChatGate, PreparesOrRefusesEachRequestAsTheRulesSay) {
    // The largest value of 64 bits, 2^64 - 1. The row with one more must be refused rather than
    // wrap round to 0. Length is limited too: 21 digits are refused although their value is only
    // 1, while "007" passes and keeps its zeros in the path.
    const std::string max_u64 = "18446744073709551615";
    // Some rows pin the order of the checks. Nine query pairs include unknown keys, yet the answer
    // is the one about too many pairs. Nine parameters on a route that takes none are called odd,
    // not wrong in number. In a query a space becomes "+" and a real plus %2B, so the two stay
    // distinct, while a path keeps "+" as it is. The names "." and ".." are refused because URL
    // normalisation would remove them as dot segments. In the live.hand row, 47 letters and 18
    // bytes of JSON around them make 65 bytes.
    const GateCase cases[] = {
        // Query pairs: ascending keys, form-encoded, capped.
        {"query sorted", "messages.list", {"5"}, ChatQuery{{"limit", "50"}, {"before", "123"}}, "",
         "GET /v1/channels/5/messages?before=123&limit=50"},
        {"query encoded", "members.list", {"5"}, ChatQuery{{"query", "a b&c=d/é"}}, "",
         "GET /v1/spaces/5/members?query=a+b%26c%3Dd%2F%C3%A9"},
        {"query with every reserved byte", "members.list", {"5"}, ChatQuery{{"query", "Q&A, c++ /join? a=b"}}, "",
         "GET /v1/spaces/5/members?query=Q%26A%2C+c%2B%2B+%2Fjoin%3F+a%3Db"},
        {"empty query", "messages.list", {"5"}, ChatQuery{}, "", "GET /v1/channels/5/messages"},
        {"200 characters", "members.list", {"5"}, ChatQuery{{"query", s200}}, "", ""},
        {"201 characters", "members.list", {"5"}, ChatQuery{{"query", s201}}, "", "Bad query parameter"},
        {"empty value", "messages.list", {"5"}, ChatQuery{{"limit", ""}}, "", "Bad query parameter"},
        {"tab", "messages.list", {"5"}, ChatQuery{{"limit", "1\t"}}, "", "Bad query parameter"},
        {"C1 control", "messages.list", {"5"}, ChatQuery{{"limit", "1\u0085"}}, "", "Bad query parameter"},
        {"unknown key", "messages.list", {"5"}, ChatQuery{{"cursor", "1"}}, "",
         "That request does not take that query parameter"},
        {"query on a route without keys", "config.get", {}, ChatQuery{{"a", "1"}}, "",
         "That request does not take that query parameter"},
        {"nine pairs", "messages.list", {"5"},
         ChatQuery{{"after", "1"}, {"around", "1"}, {"before", "1"}, {"limit", "1"}, {"a", "1"}, {"b", "1"},
                   {"c", "1"}, {"d", "1"}, {"e", "1"}},
         "", "Too many query parameters"},
        // Path parameters.
        {"emoji encoded", "reactions.add", {"1", "2", "\xF0\x9F\x98\x80"}, std::nullopt, "",
         "PUT /v1/channels/1/messages/2/reactions/%F0%9F%98%80"},
        // The URL policy's normalisation writes characters that a path may hold as they are ("+").
        {"emoji unreserved kept", "reactions.list", {"1", "2", "a-b.c_d~e+f"}, std::nullopt, "",
         "GET /v1/channels/1/messages/2/reactions/a-b.c_d~e+f"},
        {"emoji hash stays escaped", "reactions.list", {"1", "2", "#1"}, std::nullopt, "",
         "GET /v1/channels/1/messages/2/reactions/%231"},
        {"emoji with a space", "reactions.add", {"1", "2", "a b"}, std::nullopt, "", "A path parameter is not valid"},
        {"emoji with a slash", "reactions.add", {"1", "2", "a/b"}, std::nullopt, "", "A path parameter is not valid"},
        {"emoji NBSP", "reactions.add", {"1", "2", "a\u00A0"}, std::nullopt, "", "A path parameter is not valid"},
        {"emoji 65 characters", "reactions.add", {"1", "2", std::string(65, 'x')}, std::nullopt, "",
         "A path parameter is not valid"},
        {"emoji 64 characters", "reactions.remove", {"1", "2", std::string(64, 'x')}, std::nullopt, "", ""},
        {"emoji dot segment", "reactions.remove_user", {"1", "2", "..", "3"}, std::nullopt, "",
         "A path parameter is not valid"},
        {"emoji single dot", "reactions.remove", {"1", "2", "."}, std::nullopt, "", "A path parameter is not valid"},
        {"user @me", "groups.members.remove", {"9", "@me"}, std::nullopt, "", "DELETE /v1/groups/9/members/@me"},
        {"user id", "groups.members.remove", {"9", "123"}, std::nullopt, "", "DELETE /v1/groups/9/members/123"},
        {"user @you", "groups.members.remove", {"9", "@you"}, std::nullopt, "", "A path parameter is not valid"},
        {"user me", "groups.members.remove", {"9", "me"}, std::nullopt, "", "A path parameter is not valid"},
        {"region vo", "links.delete", {"vo"}, std::nullopt, "", "DELETE /v1/links/vo"},
        {"region vc", "links.delete", {"vc"}, std::nullopt, "", "A path parameter is not valid"},
        {"region EN", "links.delete", {"EN"}, std::nullopt, "", "A path parameter is not valid"},
        {"sf largest", "users.get", {max_u64}, std::nullopt, "", "GET /v1/users/" + max_u64},
        {"sf too large", "users.get", {"18446744073709551616"}, std::nullopt, "", "A path parameter is not valid"},
        {"sf 21 digits", "users.get", {"000000000000000000001"}, std::nullopt, "", "A path parameter is not valid"},
        {"sf leading zeros", "users.get", {"007"}, std::nullopt, "", "GET /v1/users/007"},
        {"sf sign", "users.get", {"+7"}, std::nullopt, "", "A path parameter is not valid"},
        {"sf slash", "users.get", {"1/2"}, std::nullopt, "", "A path parameter is not valid"},
        {"join 22", "rtc.rejoin", {"abcdefghij-_KLMNOP1234"}, std::nullopt, "",
         "POST /v1/rtc/abcdefghij-_KLMNOP1234/rejoin"},
        {"join 21", "rtc.rejoin", {"abcdefghij-_KLMNOP123"}, std::nullopt, "", "A path parameter is not valid"},
        {"join dot", "rtc.rejoin", {"abcdefghij-_KLMNOP123."}, std::nullopt, "", "A path parameter is not valid"},
        {"code 8", "invites.get", {"Ab3dEf7h"}, std::nullopt, "", "GET /v1/invites/Ab3dEf7h"},
        {"code 11", "invites.get", {"Ab3dEf7hXyZ"}, std::nullopt, "", "A path parameter is not valid"},
        {"code 7", "invites.get", {"Ab3dEf7"}, std::nullopt, "", "A path parameter is not valid"},
        {"target role", "overwrites.delete", {"1", "role", "2"}, std::nullopt, "",
         "DELETE /v1/channels/1/overwrites/role/2"},
        {"target other", "overwrites.delete", {"1", "member", "2"}, std::nullopt, "",
         "A path parameter is not valid"},
        {"too few", "users.get", {}, std::nullopt, "", "That request has the wrong number of path parameters"},
        {"too many", "health.get", {"1"}, std::nullopt, "", "That request has the wrong number of path parameters"},
        {"nine parameters", "health.get", std::vector<std::string>(9, "1"), std::nullopt, "",
         "That request has odd path parameters"},
        {"a parameter over 256 bytes", "users.get", {std::string(257, '1')}, std::nullopt, "",
         "That request has odd path parameters"},
        // Bodies.
        {"compact sorted body", "messages.create", {"5"}, std::nullopt, R"({"nonce": "n1", "content": "hi"})",
         "POST /v1/channels/5/messages\n{\"content\":\"hi\",\"nonce\":\"n1\"}"},
        {"validated route without body", "messages.create", {"5"}, std::nullopt, "",
         "Request body must be an object"},
        {"validator sentence", "messages.create", {"5"}, std::nullopt, R"({"nonce": "n1"})",
         "Write a message or attach a file"},
        {"body on a bodiless route", "health.get", {}, std::nullopt, "{}", "That request takes no body"},
        {"null body on a bodiless route", "me.delete.cancel", {}, std::nullopt, "null", "POST /v1/me/delete/cancel"},
        {"over the route limit", "live.hand", {"1"}, std::nullopt,
         R"({"up":true,"x":")" + std::string(64 - 17, 'a') + R"("})", "Request body is too large"},
        {"upload-only", "uploads.create", {}, std::nullopt, "{}", "Files are sent with korvichat_upload"},
    };
    for (const GateCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Rows may name a route from either table, so the internal one is tried when the public
        // one has no match. An unknown name stops the whole test, as the pointer is used right
        // after.
        const RouteSpec* route = find_route(c.route);
        if (!route) route = find_internal_route(c.route);
        ASSERT_TRUE(route);
        const std::string got = outcome(*route, c);
        // The expected text decides how a row is compared. Empty means only that no error came
        // back, which is seen from the missing "kind" key, so such a row must not send a body with
        // a key of that name. A text holding " /v1/" is a full request and must match exactly.
        // Anything else is the sentence of an invalid error, so no such sentence may contain "
        // /v1/".
        if (c.expect.empty()) {
            EXPECT_EQ(got.find("\"kind\""), std::string::npos) << got;
        } else if (c.expect.find(" /v1/") != std::string::npos) {
            EXPECT_EQ(got, c.expect);
        } else {
            EXPECT_EQ(got, invalid(c.expect));
        }
    }
}

// Routes of our own making show the rules the shipped tables cannot: a validator that accepts null, the
// limit checked before the validator runs, the 64 KiB ceiling and a broken template.
int validator_calls = 0;
// Accepts every body, since nullopt means no complaint, and counts its calls, so a test can tell
// whether the gate got as far as the validator.
base::CheckResult accept_anything(const base::Json&) {
    ++validator_calls;
    return std::nullopt;
}
// Gives the broken template below one declared parameter, so that the parameter count matches and
// cannot be the reason for the refusal.
constexpr ParamKind one_sf[] = {ParamKind::sf};

TEST(ChatGate, BodyLimitIsCheckedOnTheCompactTextBeforeTheValidator) {
    // The limit of 16 bytes is small enough to count by hand. The record is not const because the
    // limit is raised further down.
    RouteSpec route{"test.post", "/v1/test", {}, {}, &accept_anything, "accept_anything", 16, HttpMethod::POST, true,
                    false};
    // The counter outlives the test, so it is set back before each part that reads it.
    validator_calls = 0;
    auto none = prepare_request(route, {}, std::nullopt, nullptr);
    ASSERT_TRUE(none);
    EXPECT_EQ(*none->body, "null") << "a validated route given no body sends null";
    EXPECT_EQ(validator_calls, 1);

    // The source text has a space after the colon and is 17 bytes long. It passes because the
    // limit is measured on the compact text that would be sent, not on what the caller typed.
    const json exactly = json::parse(R"({"a": "01234567"})");  // {"a":"01234567"} is 16 bytes
    EXPECT_TRUE(prepare_request(route, {}, std::nullopt, exactly));
    // One more digit makes 17 compact bytes. The counter must stay at 0, which shows that the size
    // is checked before the validator sees the body.
    const json one_more = json::parse(R"({"a": "012345678"})");
    validator_calls = 0;
    auto refused = prepare_request(route, {}, std::nullopt, one_more);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "Request body is too large");
    EXPECT_EQ(validator_calls, 0);

    // Raises the route's own limit far above the body that follows, so only the general ceiling of
    // 65,536 bytes can refuse it.
    route.max_body = 27'262'976;
    // The JSON around the letters, {"a":""}, takes 8 bytes, and 65,529 + 8 = 65,537, one byte over
    // the ceiling.
    const json big = {{"a", std::string(65'536 - 7, 'x')}};  // 65,537 bytes written
    auto capped = prepare_request(route, {}, std::nullopt, big);
    ASSERT_FALSE(capped);
    EXPECT_EQ(capped.error().message, "Request body is too large");

    // The byte 0xFF cannot occur in UTF-8, and nlohmann's dump throws on such text by default. The
    // gate must hand back an ordinary error instead of letting an exception out.
    const json bad_text = {{"a", std::string("\xff")}};
    auto unreadable = prepare_request(route, {}, std::nullopt, bad_text);
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error().message, "That request body could not be read");

    // The placeholder is never closed. The parameter "1" is a valid number and the count is right,
    // so the template itself is what gets refused.
    RouteSpec broken{"test.broken", "/v1/test/{sf", one_sf, {}, nullptr, "", 0, HttpMethod::GET, true, false};
    auto bad = prepare_request(broken, {"1"}, std::nullopt, nullptr);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message, "Bad route template");
}

}  // namespace
}  // namespace korvi::chat
