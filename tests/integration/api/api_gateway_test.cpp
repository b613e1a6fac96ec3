// The backend gateway end to end through the application's dispatcher, against the stand-in of the
// account portals: what reaches a portal (and what never does), with which token, and what the
// interface gets back, including the sign-out that a rejected token causes.

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <nlohmann/json.hpp>

#include "api/api_gateway.hpp"
#include "api/backend_request.hpp"
#include "app/app.hpp"
#include "config/app_config.hpp"
#include "fakes/portal_stand_in.hpp"
#include "fakes/test_app.hpp"
#include "http/http_client.hpp"
#include "session/session_secrets.hpp"
#include "session/session_store.hpp"

namespace korvi::api {
namespace {

using nlohmann::json;
using testing::LoggedRequest;
using testing::PortalStandIn;
using namespace std::chrono_literals;

// The two tokens differ so that a bearer check shows which region's session a request used, not
// merely that some token was sent.
constexpr std::string_view en_token = "en_token_0123456789abcdef";
constexpr std::string_view bs_token = "bs.token-0123456789ABCDEF";

// This form leaves the status member out altogether. Comparing json compares whole objects, so an
// expectation built here also fails when the answer carries a status.
json error_json(std::string_view kind, std::string_view message) { return {{"kind", kind}, {"message", message}}; }
// With a status, for refusals that came from the portal itself, such as a 401, 403 or 503.
json error_json(std::string_view kind, std::string_view message, unsigned status) {
    return {{"kind", kind}, {"message", message}, {"status", status}};
}

// Each test gets a fresh portal and application. Calls enter through the dispatcher or as a
// coroutine on the application's executor, travel over the redirected HTTP client to the portal,
// and are then checked from three sides: the answer, the portal's request log and the timeline of
// events and answers.
class ApiGateway : public ::testing::Test {
protected:
    // The seams and the event hook are in place before t.start(), so the application runs with
    // redirected connections and a recorded timeline from its first moment.
    ApiGateway() {
        http::TestSeams seams;
        seams.connect = portal.server().connect_map();
        seams.extra_ca_file = portal.server().ca_file().string();
        http::http_client().set_test_seams(seams);
        // The hook writes one text line per event, with single spaces between the parts. An event
        // with an empty target therefore has two spaces before its payload.
        t.web.on_emit = [this](std::string_view target, std::string_view event, const std::string& payload) {
            std::lock_guard lock(mutex);
            timeline.push_back("event " + std::string(event) + " " + std::string(target) + " " + payload);
        };
        t.start();
        // Empties whatever wake-ups are already pending after start-up. try_take() consumes one at
        // a time, so each loop runs until nothing is left; a later true from try_take() then
        // proves that the test's own request raised it.
        for (auto r : base::all_regions) {
            while (stream_wakeup(r).try_take()) {
            }
            while (phone_wakeup(r).try_take()) {
            }
        }
    }
    // The HTTP client is reached through a free function and is not owned by the fixture, so the
    // redirection has to be removed here or it would outlast the test. The application is stopped
    // in the destructor body because mutex and timeline, which the event hook uses, are declared
    // after t and would be destroyed before it.
    ~ApiGateway() override {
        http::http_client().set_test_seams(std::nullopt);
        t.stop();
    }

    // Fills in what signed_in() looks for, without emitting an event: the tests that compare the
    // whole timeline depend on that. A failing ASSERT_TRUE returns from this helper alone, so the
    // record is not written and the test body carries on with the failure noted.
    void sign_in(base::Region region, std::string_view token) {
        ASSERT_TRUE(session::store_session_token(region, token));
        session::write_session_meta(*t.app, region, {"player", 77, 1'700'000'000'000, true});
    }
    // A session counts as present when all three traces of it agree: the token lookup, the
    // credential entry and the stored record.
    bool signed_in(base::Region region) {
        return session::session_token(region).has_value() &&
               t.credentials.peek(session::credential_service, session::credential_user(region)).has_value() &&
               session::read_session_meta(*t.app, region).has_value();
    }
    // This is not the negation of signed_in(). All three traces must be gone, so a half-cleared
    // session makes both helpers return false and fails whichever of them a test expects.
    bool signed_out(base::Region region) {
        return !session::session_token(region) &&
               !t.credentials.peek(session::credential_service, session::credential_user(region)) &&
               !session::read_session_meta(*t.app, region);
    }

    /// Calls "api_request" as the main window does; the answer is also put on the timeline.
    std::pair<bool, json> request(json args) {
        // A promise can be moved but not copied. Sharing it lets the callback be copied, and keeps
        // the promise alive until the callback has finished with it, even if this function has
        // already returned.
        auto answer = std::make_shared<std::promise<std::pair<bool, json>>>();
        auto future = answer->get_future();
        t.app->dispatcher().invoke(
            *t.app, "api_request", std::move(args),
            [this, answer](bool ok, std::string text) {
                {
                    // The line is added before the promise is fulfilled, so once request() returns
                    // the timeline already holds this answer, after any event emitted earlier. The
                    // inner scope releases the lock before the waiting thread is woken.
                    std::lock_guard lock(mutex);
                    timeline.push_back("answer");
                }
                // The dispatcher hands over JSON text. An empty portal answer arrives as the text
                // null and becomes a null json, which tests check with is_null().
                answer->set_value({ok, json::parse(text)});
            },
            "main");
        // Blocks the test thread until the answer is there. Requests made one after another are
        // therefore strictly sequential, which is what lets tests match seen[0], seen[1] and so on
        // to the order of their calls.
        return future.get();
    }

    // Runs one of the gateway's internal coroutines on the application's executor and waits for
    // its result. An exception thrown inside the coroutine is rethrown by get(). Call it from the
    // test thread: waiting here on one of the executor's own threads would hold up the thread the
    // coroutine may need.
    template <class Task>
    base::Result<base::Json> run(Task task) {
        return boost::asio::co_spawn(t.runtime.executor(), std::move(task), boost::asio::use_future).get();
    }

    // Returns a copy taken under the lock, with the "answer" lines left out, so a test can compare
    // the full list of events however many requests it made.
    std::vector<std::string> events() {
        std::lock_guard lock(mutex);
        std::vector<std::string> out;
        for (const auto& line : timeline)
            if (line.starts_with("event ")) out.push_back(line);
        return out;
    }

    // Declared before the application, so it is built first and destroyed last: the portal is
    // there for as long as the application can call it.
    PortalStandIn portal;
    // start is off because the constructor has to install the seams and the event hook before it
    // starts the application itself.
    testing::TestApp t{{.workers = 2, .blocking = 2, .start = false}};
    // Guards timeline, which is written from the event hook and the answer callback and read by
    // the test thread.
    std::mutex mutex;
    std::vector<std::string> timeline;
};

TEST_F(ApiGateway, AllowedRequestArrivesWithItsTokenAndComesBackFilteredAndStripped) {
    // Both regions hold a session, so sending region en's token with a request for region bs would
    // show up in the bearer check below.
    sign_in(base::Region::en, en_token);
    sign_in(base::Region::bs, bs_token);
    // The secrets sit at three places: at the top level, inside the character, and inside owner,
    // which the character filter does not cover. The last shows that stripping does not depend on
    // that filter.
    portal.answer_json("GET", "/api/characters/12",
                       {{"character",
                         {{"id", 12}, {"first_name", "Ana"}, {"admin_note", "hidden"}, {"pin_code", "1234"}}},
                        {"token", "leak"},
                        {"owner", {{"name", "x"}, {"password_hash", "h"}}}});

    auto [ok, answer] = request({{"region", "bs"},
                                 {"method", "GET"},
                                 {"path", "/api/characters/12"},
                                 {"query", {{"view", "full page"}, {"lang", "bs"}}}});
    ASSERT_TRUE(ok) << answer;
    // The character filter keeps its members only; the stripper removes secrets at every depth.
    EXPECT_EQ(answer, json::parse(R"({"character":{"first_name":"Ana","id":12},"owner":{"name":"x"}})"));

    auto seen = portal.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    // The pairs were given as view, then lang, and arrive in key order. The space in "full page"
    // is sent as a plus sign.
    EXPECT_EQ(seen[0].target, "/api/characters/12?lang=bs&view=full+page");
    EXPECT_EQ(PortalStandIn::region_of(seen[0]), base::Region::bs);
    EXPECT_EQ(PortalStandIn::bearer_of(seen[0]), std::string(bs_token));
    EXPECT_EQ(seen[0].headers["accept"], "application/json");
    // A GET has neither a body nor a content type, unlike the writes tested further down.
    EXPECT_TRUE(seen[0].body.empty());
    EXPECT_EQ(seen[0].headers.count("content-type"), 0u);
}

TEST_F(ApiGateway, QueryValuesWithReservedBytesArriveEncoded) {
    sign_in(base::Region::en, en_token);
    portal.answer_json("GET", "/api/launcher/vehicles/3/vehicles/9/insurance", {{"quotes", json::array()}});
    portal.answer_json("GET", "/api/characters/12", {{"id", 12}});

    auto quote = request({{"region", "en"},
                          {"method", "GET"},
                          {"path", "/api/launcher/vehicles/3/vehicles/9/insurance"},
                          {"query", {{"addons", "glass,theft"}}}});
    ASSERT_TRUE(quote.first) << quote.second;
    auto search = request({{"region", "en"}, {"method", "GET"}, {"path", "/api/characters/12"}, {"query", {{"q", "c++"}}}});
    ASSERT_TRUE(search.first) << search.second;

    auto seen = portal.requests();
    ASSERT_EQ(seen.size(), 2u);
    // The comma becomes %2C.
    EXPECT_EQ(seen[0].target, "/api/launcher/vehicles/3/vehicles/9/insurance?addons=glass%2Ctheft");
    // A space is sent as "+", so a literal plus has to be escaped or the portal would read "c++"
    // as a "c" and two spaces. It arrives as c%2B%2B.
    EXPECT_EQ(seen[1].target, "/api/characters/12?q=c%2B%2B");
}

// After a GET has left its connection open, the portal reads a message's POST on it and closes without
// answering: the message is not sent a second time, and the interface hears of the failure.
TEST_F(ApiGateway, APostClosedUnansweredIsNotSentAgain) {
    sign_in(base::Region::en, en_token);
    portal.answer_json("GET", "/api/characters/12", {{"id", 12}});
    // The handler holds its own share of the counter because the portal belongs to the fixture and
    // outlives this test's local variables. It is atomic because the handler need not run on the
    // test thread.
    auto arrivals = std::make_shared<std::atomic<int>>(0);
    // The first arrival finds 0 in the counter and is closed unanswered; a second would find 1 and
    // get a normal answer. A resend would therefore show twice: the call would succeed, and the
    // portal would have logged two requests.
    portal.server().route("POST", "/api/messages/send", [arrivals](const LoggedRequest&) {
        auto a = testing::ScriptedAnswer::json(R"({"ok":true})");
        a.close_unanswered = arrivals->fetch_add(1) == 0;
        return a;
    });

    // This request exists for the connection it leaves behind, so its answer is not looked at
    // beyond success.
    ASSERT_TRUE(request({{"region", "en"}, {"method", "GET"}, {"path", "/api/characters/12"}}).first);
    auto [ok, answer] = request({{"region", "en"},
                                 {"method", "POST"},
                                 {"path", "/api/messages/send"},
                                 {"body", {{"to", 7}, {"text", "hi"}}}});
    EXPECT_FALSE(ok) << answer;
    // No answer was received, so the error has no status.
    EXPECT_EQ(answer, error_json("offline", "Could not reach the server"));
    EXPECT_EQ(portal.requests_to("/api/messages/send").size(), 1u);
    // A failed connection says nothing about the token, so the session stays.
    EXPECT_TRUE(signed_in(base::Region::en));
}

TEST_F(ApiGateway, BodiesAreSentAsCompactJsonAndEmptyWritesSendAnEmptyObject) {
    sign_in(base::Region::en, en_token);
    portal.answer_json("PUT", "/api/settings/devices/5", {{"ok", true}});
    // Two kinds of empty success are covered: a 200 without a body here and a 204 for the DELETE.
    portal.answer_empty("POST", "/api/launcher/approvals/disable", 200);
    portal.answer_empty("DELETE", "/api/settings/devices/5", 204);

    auto put = request({{"region", "en"},
                        {"method", "PUT"},
                        {"path", "/api/settings/devices/5"},
                        {"body", {{"name", "Desk PC"}}}});
    ASSERT_TRUE(put.first) << put.second;
    EXPECT_EQ(put.second, json({{"ok", true}}));
    // A body given as null counts as no body. The route accepts that, and the request still goes
    // out with "{}" and a JSON content type.
    auto post = request({{"region", "en"}, {"method", "POST"}, {"path", "/api/launcher/approvals/disable"},
                         {"body", nullptr}});
    ASSERT_TRUE(post.first) << post.second;
    EXPECT_TRUE(post.second.is_null()) << "an empty 2xx answer is null";
    auto del = request({{"region", "en"}, {"method", "DELETE"}, {"path", "/api/settings/devices/5"}});
    ASSERT_TRUE(del.first) << del.second;

    auto seen = portal.requests();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].body, R"({"name":"Desk PC"})");
    EXPECT_EQ(seen[0].headers["content-type"], "application/json");
    EXPECT_EQ(seen[1].body, "{}");
    EXPECT_EQ(seen[1].headers["content-type"], "application/json");
    EXPECT_EQ(seen[2].method, "DELETE");
    // DELETE is the exception among these writes: without a body it sends nothing at all, not an
    // empty object, and no content type.
    EXPECT_TRUE(seen[2].body.empty());
    EXPECT_EQ(seen[2].headers.count("content-type"), 0u);
    for (const auto& r : seen) EXPECT_EQ(PortalStandIn::bearer_of(r), std::string(en_token));
}

TEST_F(ApiGateway, PublicRoutesNeverCarryAToken) {
    // The session matters here: a token is at hand for region en, so its absence from the first
    // request is due to the route and not to a missing sign-in.
    sign_in(base::Region::en, en_token);
    portal.answer_json("GET", "/api/help/how-to", {{"title", "How to"}});
    portal.answer_json("GET", "/api/rules", json::array());

    EXPECT_TRUE(request({{"region", "en"}, {"method", "GET"}, {"path", "/api/help/how-to"}}).first);
    // Without any session a public route is still sent.
    EXPECT_TRUE(request({{"region", "vc"}, {"method", "GET"}, {"path", "/api/rules"}}).first);

    auto seen = portal.requests();
    ASSERT_EQ(seen.size(), 2u);
    for (const auto& r : seen) EXPECT_EQ(r.headers.count("authorization"), 0u) << r.target;
    EXPECT_EQ(PortalStandIn::region_of(seen[1]), base::Region::vc);
}

TEST_F(ApiGateway, RefusedRequestsNeverReachThePortal) {
    sign_in(base::Region::en, en_token);
    // Every path below would be answered if it got through.
    for (const char* m : {"GET", "POST", "PUT", "PATCH", "DELETE"}) {
        // Each of the five paths is answered for all five methods, 25 routes in all, so a request
        // that slips through comes back as a success and cannot pass for a refusal.
        for (const char* p : {"/api/characters/12", "/api/launcher/chat-assertion", "/api/settings/devices/5",
                              "/api/launcher/phone/7/heartbeat", "/api/launcher/phone/7/calls/seen"})
            portal.answer_json(m, p, {{"reached", true}});
    }
    const std::string not_available = "That request is not available in the launcher";
    const std::string long_name(51, 'n');
    // The wrapping {"name":""} takes 11 bytes, so 65,526 letters give 65,537 bytes, one more than
    // the largest body accepted.
    json big = {{"name", std::string(65'536 - 10, 'x')}};  // {"name":"..."} is 65,537 bytes
    // Arguments without a region are sent for region en, which is signed in; a case names a region
    // only when that is its point.
    struct Case {
        const char* name;
        json args;
        json error;
    };
    // Several cases also fix the order of the checks. The body 5 on a wrong method is answered
    // with the route's refusal, so the route is judged before the body. The over-sized body also
    // has a name far too long, yet the size is what gets reported, so size comes before the field
    // rules. Values sit just past a limit where they can: "/api/help/" is 10 bytes and 191 more
    // make 201, and 2147483648 is one above the largest signed 32-bit number.
    const Case cases[] = {
        {"dot segments", {{"method", "GET"}, {"path", "/api/characters/../launcher/me"}}, error_json("invalid", not_available)},
        {"single dot segment", {{"method", "GET"}, {"path", "/api/./characters"}}, error_json("invalid", not_available)},
        {"encoded slash", {{"method", "GET"}, {"path", "/api/characters%2F12"}}, error_json("invalid", not_available)},
        {"encoded dots", {{"method", "GET"}, {"path", "/api/characters/%2E%2E/12"}}, error_json("invalid", not_available)},
        {"doubled slash", {{"method", "GET"}, {"path", "/api/characters//12"}}, error_json("invalid", not_available)},
        {"trailing slash", {{"method", "GET"}, {"path", "/api/characters/12/"}}, error_json("invalid", not_available)},
        {"over-long id", {{"method", "GET"}, {"path", "/api/characters/12345678901"}}, error_json("invalid", not_available)},
        {"non-ASCII digits", {{"method", "GET"}, {"path", "/api/characters/\u0661\u0662"}}, error_json("invalid", not_available)},
        {"query in the path", {{"method", "GET"}, {"path", "/api/characters/12?x=1"}}, error_json("invalid", not_available)},
        {"other host", {{"method", "GET"}, {"path", "@example.com/api/characters/12"}}, error_json("invalid", not_available)},
        {"path of 201 bytes", {{"method", "GET"}, {"path", "/api/help/" + std::string(191, 'a')}}, error_json("invalid", not_available)},
        {"method not on the list", {{"method", "DELETE"}, {"path", "/api/characters/12"}}, error_json("invalid", not_available)},
        {"internal route", {{"method", "POST"}, {"path", "/api/launcher/chat-assertion"}}, error_json("invalid", not_available)},
        {"internal heartbeat", {{"method", "POST"}, {"path", "/api/launcher/phone/7/heartbeat"}, {"body", {{"attach", true}}}},
         error_json("invalid", not_available)},
        {"wrong method before the body is looked at", {{"method", "POST"}, {"path", "/api/characters/12"}, {"body", 5}},
         error_json("invalid", not_available)},
        {"body that is an array", {{"method", "PUT"}, {"path", "/api/settings/devices/5"}, {"body", json::array()}},
         error_json("invalid", "Request body must be an object")},
        {"body that is a text", {{"method", "PUT"}, {"path", "/api/settings/devices/5"}, {"body", "name"}},
         error_json("invalid", "Request body must be an object")},
        {"over-sized body", {{"method", "PUT"}, {"path", "/api/settings/devices/5"}, {"body", big}},
         error_json("invalid", "Request body is too large")},
        {"unknown member", {{"method", "PUT"}, {"path", "/api/settings/devices/5"}, {"body", {{"name", "a"}, {"admin", true}}}},
         error_json("invalid", "That request has a field the launcher does not send")},
        {"wrong type", {{"method", "PUT"}, {"path", "/api/settings/devices/5"}, {"body", {{"name", 5}}}},
         error_json("invalid", "A text field is missing, too long or has odd characters")},
        {"over-long text", {{"method", "PUT"}, {"path", "/api/settings/devices/5"}, {"body", {{"name", long_name}}}},
         error_json("invalid", "A text field is missing, too long or has odd characters")},
        {"missing body where the validator needs one", {{"method", "PUT"}, {"path", "/api/settings/devices/5"}},
         error_json("invalid", "Request body must be an object")},
        {"number out of range", {{"method", "POST"}, {"path", "/api/launcher/phone/7/calls/seen"}, {"body", {{"lastId", 2147483648LL}}}},
         error_json("invalid", "A number is missing or out of range")},
        {"number with a fraction", {{"method", "POST"}, {"path", "/api/launcher/phone/7/calls/seen"}, {"body", {{"lastId", 1.5}}}},
         error_json("invalid", "A number is missing or out of range")},
        {"too many query pairs",
         {{"method", "GET"}, {"path", "/api/characters/12"},
          {"query", {{"a", ""}, {"b", ""}, {"c", ""}, {"d", ""}, {"e", ""}, {"f", ""}, {"g", ""}, {"h", ""}, {"i", ""}}}},
         error_json("invalid", "Too many query parameters")},
        {"bad query key", {{"method", "GET"}, {"path", "/api/characters/12"}, {"query", {{"a&b", "1"}}}},
         error_json("invalid", "Bad query parameter")},
        {"control character in a query value", {{"method", "GET"}, {"path", "/api/characters/12"}, {"query", {{"q", "a\rb"}}}},
         error_json("invalid", "Bad query parameter")},
        {"no session", {{"region", "vc"}, {"method", "GET"}, {"path", "/api/characters/12"}},
         error_json("session_expired", "Not signed in")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json args = c.args;
        // The table is const, so the default region goes into a copy of the arguments.
        if (!args.contains("region")) args["region"] = "en";
        auto [ok, answer] = request(args);
        EXPECT_FALSE(ok);
        EXPECT_EQ(answer, c.error);
    }
    // The message is evaluated only when the check fails, which means the list has at least one
    // entry and front() is valid.
    EXPECT_TRUE(portal.requests().empty()) << portal.requests().front().method << " " << portal.requests().front().target;
    EXPECT_TRUE(events().empty()) << "a refusal emits nothing";
    // The refusals, among them the one for region vc with kind session_expired, leave region en's
    // session alone.
    EXPECT_TRUE(signed_in(base::Region::en));
}

// The counterpart of the over-sized case above: 65,536 bytes pass and 65,537 are refused, which
// pins the limit from both sides.
TEST_F(ApiGateway, BodyOfExactlyTheLimitIsSent) {
    sign_in(base::Region::en, en_token);
    portal.answer_json("POST", "/api/support", {{"id", 3}});
    json body = {{"text", std::string(65'536 - 11, 'x')}};  // {"text":"..."} is 65,536 bytes
    // Checks the arithmetic before the request is made, so a miscounted body fails here and not as
    // a puzzling gateway result.
    ASSERT_EQ(body.dump().size(), 65'536u);
    auto [ok, answer] = request({{"region", "en"}, {"method", "POST"}, {"path", "/api/support"}, {"body", body}});
    EXPECT_TRUE(ok) << answer;
    ASSERT_EQ(portal.requests_to("/api/support").size(), 1u);
    EXPECT_EQ(portal.requests_to("/api/support")[0].body.size(), 65'536u);
}

TEST_F(ApiGateway, RejectedTokenOnASessionRouteSignsThatRegionOut) {
    sign_in(base::Region::en, en_token);
    sign_in(base::Region::bs, bs_token);
    portal.reject_token("GET", "/api/launcher/me");

    auto [ok, answer] = request({{"region", "en"}, {"method", "GET"}, {"path", "/api/launcher/me"}});
    EXPECT_FALSE(ok);
    // The message is the portal's own and comes with status 401. That tells it apart from the
    // local refusal further down, which says "Not signed in" and has no status.
    EXPECT_EQ(answer, error_json("session_expired", PortalStandIn::rejected_token_text, 401));

    EXPECT_TRUE(signed_out(base::Region::en)) << "token, keyring entry and record all gone";
    EXPECT_TRUE(signed_in(base::Region::bs)) << "other regions keep their sessions";
    {
        // The lock must be released before the next request(): its callback takes the same mutex
        // while this thread waits for the answer, so holding on to it would deadlock.
        std::lock_guard lock(mutex);
        // Stops the test unless there are exactly two lines, so the indexing below stays within
        // the vector.
        ASSERT_EQ(timeline.size(), 2u);
        // The two spaces come from the empty target between event name and payload.
        EXPECT_EQ(timeline[0], R"(event session:expired  {"region":"en"})");
        EXPECT_EQ(timeline[1], "answer") << "the event comes before the error answer";
    }
    // The stream wake-up is raised just for the region that lost its session, while the phone
    // wake-up is raised for every region.
    EXPECT_TRUE(stream_wakeup(base::Region::en).try_take());
    EXPECT_FALSE(stream_wakeup(base::Region::bs).try_take());
    for (auto r : base::all_regions) EXPECT_TRUE(phone_wakeup(r).try_take());

    // The next request is refused locally.
    auto again = request({{"region", "en"}, {"method", "GET"}, {"path", "/api/launcher/me"}});
    // The kind is the same as for the rejected token, but the missing status shows that no portal
    // was asked.
    EXPECT_EQ(again.second, error_json("session_expired", "Not signed in"));
    EXPECT_EQ(portal.requests().size(), 1u);
}

TEST_F(ApiGateway, OtherRefusalsAndPublicRejectionsChangeNothing) {
    sign_in(base::Region::en, en_token);
    portal.reject_token("GET", "/api/rules");
    portal.answer_json("GET", "/api/dashboard", {{"error", "Staff only"}}, 403);
    portal.answer_json("GET", "/api/inbox", {{"message", "Busy"}}, 503);

    auto pub = request({{"region", "en"}, {"method", "GET"}, {"path", "/api/rules"}});
    // The caller still gets kind session_expired with status 401, although no token was sent and
    // the session is left as it was. On a public route the kind of the error alone does not mean a
    // sign-out.
    EXPECT_EQ(pub.second, error_json("session_expired", PortalStandIn::rejected_token_text, 401));
    auto forbidden = request({{"region", "en"}, {"method", "GET"}, {"path", "/api/dashboard"}});
    // The text shown is taken from the portal's "error" member here and from its "message" member
    // in the 503 answer below.
    EXPECT_EQ(forbidden.second, error_json("forbidden", "Staff only", 403));
    auto busy = request({{"region", "en"}, {"method", "GET"}, {"path", "/api/inbox"}});
    EXPECT_EQ(busy.second, error_json("server", "Busy", 503));

    EXPECT_TRUE(signed_in(base::Region::en));
    EXPECT_TRUE(events().empty());
    // No wake-up either: a stream for region en has no reason to react to these answers.
    EXPECT_FALSE(stream_wakeup(base::Region::en).try_take());
    EXPECT_EQ(portal.requests().size(), 3u);
}

TEST_F(ApiGateway, OversizedAndUnreadableAnswers) {
    sign_in(base::Region::en, en_token);
    // 4,194,305 spaces are one byte more than 4 MiB.
    testing::ScriptedAnswer huge = testing::ScriptedAnswer::json(std::string(4'194'305, ' '));
    portal.answer("GET", "/api/inbox", huge);
    portal.answer("GET", "/api/notifications", testing::ScriptedAnswer::json("<html>not json</html>"));
    // A million arrays nested in one another make well-formed JSON of 2,000,000 bytes, less than
    // half the size refused above, so it is the depth and not the length that is put to the test.
    portal.answer("GET", "/api/messages", testing::ScriptedAnswer::json(std::string(1'000'000, '[') + std::string(1'000'000, ']')));

    auto too_big = request({{"region", "en"}, {"method", "GET"}, {"path", "/api/inbox"}});
    // Too much data is an error without a status, whereas the unreadable answers below count as a
    // success with a null value.
    EXPECT_EQ(too_big.second, error_json("server", "The server sent too much data"));
    auto text = request({{"region", "en"}, {"method", "GET"}, {"path", "/api/notifications"}});
    // The request itself went through, so text that is not JSON is not reported as a failure.
    EXPECT_TRUE(text.first);
    EXPECT_TRUE(text.second.is_null());
    auto deep = request({{"region", "en"}, {"method", "GET"}, {"path", "/api/messages"}});
    EXPECT_TRUE(deep.first) << "a deeply nested answer is unreadable, and the launcher stays up";
    EXPECT_TRUE(deep.second.is_null());
    EXPECT_TRUE(signed_in(base::Region::en));
}

TEST_F(ApiGateway, UnreachablePortalIsOffline) {
    sign_in(base::Region::en, en_token);
    // Nothing listens on the discard port of this machine: the connection is refused.
    http::TestSeams seams;
    for (const auto& [host, to] : portal.server().connect_map()) seams.connect[host] = "127.0.0.1:9";
    seams.extra_ca_file = portal.server().ca_file().string();
    http::http_client().set_test_seams(seams);
    auto [ok, answer] = request({{"region", "en"}, {"method", "GET"}, {"path", "/api/launcher/me"}});
    EXPECT_FALSE(ok);
    EXPECT_EQ(answer, error_json("offline", "Could not reach the server"));
    // As with a connection closed unanswered, being offline does not cost the user the session.
    EXPECT_TRUE(signed_in(base::Region::en));
}

TEST_F(ApiGateway, InternalPost) {
    portal.answer_json("POST", "/api/launcher/chat-assertion", {{"assertion", "a"}, {"token", "t"}});
    portal.answer_json("POST", "/api/launcher/phone/7/heartbeat", {{"ok", true}});

    // Without a session nothing is sent, and nothing is expired.
    auto none = run(api_post_internal(*t.app, base::Region::en, "/api/launcher/chat-assertion", json::object()));
    ASSERT_FALSE(none);
    // The comparison covers the whole error, so the missing status is checked along with kind and
    // message.
    EXPECT_EQ(none.error(), base::Error::session_expired("Not signed in"));
    EXPECT_TRUE(portal.requests().empty());

    sign_in(base::Region::en, en_token);
    // The interface is refused this same route; the internal call is the way it can be reached.
    auto assertion = run(api_post_internal(*t.app, base::Region::en, "/api/launcher/chat-assertion", json::object()));
    ASSERT_TRUE(assertion) << assertion.error().message;
    EXPECT_EQ(*assertion, json({{"assertion", "a"}})) << "sensitive members are stripped";

    auto beat = run(api_post_internal(*t.app, base::Region::en, "/api/launcher/phone/7/heartbeat", {{"attach", true}}));
    ASSERT_TRUE(beat) << beat.error().message;
    auto seen = portal.requests();
    ASSERT_EQ(seen.size(), 2u);
    // An empty object is sent as "{}", not as an empty body.
    EXPECT_EQ(seen[0].body, "{}");
    EXPECT_EQ(seen[1].body, R"({"attach":true})");
    for (const auto& r : seen) EXPECT_EQ(PortalStandIn::bearer_of(r), std::string(en_token));

    struct Case {
        const char* name;
        std::string path;
        json body;
        base::Error error;
    };
    // Region en is signed in by now, so the session cannot be the reason for a refusal. Unknown
    // paths get a message of their own here, not the one the interface sees, while the heartbeat
    // bodies are held to field rules even on the internal path. "/api/launcher/chat-assertion" is
    // 28 bytes, and 173 more make 201.
    const Case refused[] = {
        {"not a POST route", "/api/characters/12", json::object(), base::Error::invalid("not on the allow-list")},
        {"dot segments", "/api/launcher/phone/7/../7/heartbeat", {{"attach", true}}, base::Error::invalid("not on the allow-list")},
        {"doubled slash", "/api/launcher//chat-assertion", json::object(), base::Error::invalid("not on the allow-list")},
        {"201 bytes", "/api/launcher/chat-assertion" + std::string(173, 'x'), json::object(),
         base::Error::invalid("not on the allow-list")},
        {"heartbeat without attach", "/api/launcher/phone/7/heartbeat", json::object(),
         base::Error::invalid("A yes/no field is missing or not yes/no")},
        {"heartbeat with another member", "/api/launcher/phone/7/heartbeat", {{"attach", true}, {"x", 1}},
         base::Error::invalid("That request has a field the launcher does not send")},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        auto r = run(api_post_internal(*t.app, base::Region::en, c.path, c.body));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.error);
    }
    // Still the assertion and the first heartbeat: none of the refused calls left the launcher.
    EXPECT_EQ(portal.requests().size(), 2u);

    // A 401 here expires the session, with the event before the error returns.
    portal.reject_token("POST", "/api/launcher/phone/7/heartbeat");
    // The rejection set just above takes the place of the heartbeat's earlier answer. attach is
    // false this time, which is as valid as true, so the request passes the field rules and
    // reaches the portal.
    auto expired = run(api_post_internal(*t.app, base::Region::en, "/api/launcher/phone/7/heartbeat", {{"attach", false}}));
    ASSERT_FALSE(expired);
    EXPECT_EQ(expired.error().kind, base::ErrorKind::session_expired);
    EXPECT_EQ(expired.error().status, 401);
    EXPECT_TRUE(signed_out(base::Region::en));
    // One event in the whole test: the early call without a session returned the same kind of
    // error but emitted nothing.
    EXPECT_EQ(events(), std::vector<std::string>{R"(event session:expired  {"region":"en"})"});
}

TEST_F(ApiGateway, InternalGet) {
    sign_in(base::Region::vc, en_token);
    portal.answer_json("GET", "/api/characters/12", {{"character", {{"id", 12}, {"admin_note", "kept"}}}, {"pin", 1}});
    portal.answer_json("GET", "/api/public/stats", {{"players", 9}});
    portal.reject_token("GET", "/api/launcher/presence");

    // No response filter runs on the internal path; the stripper does.
    auto character = run(api_get_internal(*t.app, base::Region::vc, "/api/characters/12", QueryMap{{"b", "2"}, {"a", "1"}}));
    ASSERT_TRUE(character) << character.error().message;
    // admin_note survives here but was removed in the interface's test above, so internal callers
    // must not pass this result on as if it had been filtered. pin is gone because the stripper
    // still ran.
    EXPECT_EQ(*character, json({{"character", {{"admin_note", "kept"}, {"id", 12}}}}));

    auto stats = run(api_get_internal(*t.app, base::Region::vc, "/api/public/stats", std::nullopt));
    ASSERT_TRUE(stats);

    auto seen = portal.requests();
    ASSERT_EQ(seen.size(), 2u);
    // Given as b, then a, the pairs are sent in key order, just as on the interface's path.
    EXPECT_EQ(seen[0].target, "/api/characters/12?a=1&b=2");
    EXPECT_EQ(PortalStandIn::bearer_of(seen[0]), std::string(en_token));
    EXPECT_EQ(seen[1].headers.count("authorization"), 0u) << "public routes go without a token";

    // A 401 is answered but never expires the session.
    auto presence = run(api_get_internal(*t.app, base::Region::vc, "/api/launcher/presence", std::nullopt));
    ASSERT_FALSE(presence);
    EXPECT_EQ(presence.error(), base::Error(base::ErrorKind::session_expired, PortalStandIn::rejected_token_text, 401));
    // This is the difference from the internal POST, where the same 401 signs the region out and
    // emits an event.
    EXPECT_TRUE(signed_in(base::Region::vc));
    EXPECT_TRUE(events().empty());

    // The path is on the list for POST, but the method is part of the match, so a GET for it is
    // refused.
    auto post_only = run(api_get_internal(*t.app, base::Region::vc, "/api/launcher/chat-assertion", std::nullopt));
    ASSERT_FALSE(post_only);
    EXPECT_EQ(post_only.error(), base::Error::invalid("not on the allow-list"));
    // Region en was not signed in during this test, so the call stops before the network.
    auto no_session = run(api_get_internal(*t.app, base::Region::en, "/api/launcher/presence", std::nullopt));
    ASSERT_FALSE(no_session);
    EXPECT_EQ(no_session.error(), base::Error::session_expired("Not signed in"));
    // The two answered requests and the rejected one make three; the last two calls add nothing.
    EXPECT_EQ(portal.requests().size(), 3u);
}

}  // namespace
}  // namespace korvi::api
