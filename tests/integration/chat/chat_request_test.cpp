// The chat request command end to end through the application's dispatcher, against the chat service
// stand-in: what reaches the service (and what never does), with which headers, and what the interface
// gets back, including what a 426 and a successful onboarding change in the launcher.

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "chat/chat_gate.hpp"
#include "chat/chat_session.hpp"
#include "config/app_config.hpp"
#include "fakes/chat_stand_in.hpp"
#include "fakes/test_app.hpp"
#include "http/http_client.hpp"

namespace korvi::chat {
namespace {

using nlohmann::json;
using testing::ChatStandIn;
using testing::ScriptedAnswer;
using namespace std::chrono_literals;

constexpr std::string_view request_chat_token = "chat.token_0123456789-abcdef";

class ChatRequest : public ::testing::Test {
protected:
    ChatRequest() {
        http::TestSeams seams;
        seams.connect = chat.server().connect_map();
        seams.extra_ca_file = chat.server().ca_file().string();
        http::http_client().set_test_seams(seams);
        t.web.on_emit = [this](std::string_view, std::string_view event, const std::string& payload) {
            std::lock_guard lock(mutex);
            timeline.push_back("event " + std::string(event) + " " + payload);
        };
        t.start();
    }
    ~ChatRequest() override {
        http::http_client().set_test_seams(std::nullopt);
        t.stop();
    }

    void sign_in() { publish_chat_session(std::make_shared<const ChatSession>(request_chat_token), ChatSessionStatus::signed_in); }

    /// Calls "korvichat_request" as the main window does; the answer also goes on the timeline.
    std::pair<bool, json> request(json args) {
        // A promise cannot be copied, so the callback holds it through a shared pointer. That also
        // keeps it alive until set_value has returned, even if the waiting thread has already
        // moved on.
        auto answer = std::make_shared<std::promise<std::pair<bool, json>>>();
        auto future = answer->get_future();
        t.app->dispatcher().invoke(
            *t.app, "korvichat_request", std::move(args),
            [this, answer](bool ok, std::string text) {
                {
                    // Noted before set_value releases the waiting thread, so the timeline holds
                    // the answer by the time request() returns.
                    std::lock_guard lock(mutex);
                    timeline.push_back("answer");
                }
                answer->set_value({ok, json::parse(text)});
            },
            "main");
        return future.get();
    }
    // An empty params list still becomes a JSON array, so routes without path parameters can be
    // called with {}.
    std::pair<bool, json> request(std::string route, std::vector<std::string> params, json extra = json::object()) {
        extra["routeId"] = std::move(route);
        extra["params"] = std::move(params);
        return request(std::move(extra));
    }

    /// Runs the launcher's own call of `name` on the runtime and waits for it.
    ChatResult<base::Json> own_call(std::string name, json body, std::optional<std::string_view> token) {
        // Without a token the optional stays empty, which is how call_route sees that no session
        // is at hand. An exception thrown in the coroutine comes out of get() on the test thread.
        std::optional<base::SecretBuffer> secret;
        if (token) secret.emplace(*token);
        return boost::asio::co_spawn(t.runtime.executor(),
                                     call_route(*t.app, std::move(name), {}, std::move(body), std::move(secret)),
                                     boost::asio::use_future)
            .get();
    }

    ChatStandIn chat;
    // Created unstarted so that the fixture's constructor can first set the seams and the event
    // hook.
    testing::TestApp t{{.workers = 2, .blocking = 2, .start = false}};
    std::mutex mutex;
    std::vector<std::string> timeline;
};

TEST_F(ChatRequest, RequestsArriveWithTheirHeadersAndAnswersComeBackStripped) {
    sign_in();
    // password_hash sits inside a nested object and token, scripted below, at the top level; both
    // must be missing from the answers, so the stripping reaches every depth used here.
    chat.answer_json("GET", "/v1/channels/42/messages",
                     json::array({{{"id", "1"}, {"author", {{"id", "2"}, {"password_hash", "x"}}}}}));
    chat.answer_json("GET", "/v1/health", {{"ok", true}});
    chat.answer_json("POST", "/v1/channels/42/messages", {{"id", "9"}, {"token", "never shown"}}, 201);
    chat.answer("POST", "/v1/me/delete/cancel", ScriptedAnswer{204, {}, "", {}, false, false});

    auto [ok, answer] = request("messages.list", {"42"}, {{"query", {{"limit", "50"}, {"before", "1234"}}}});
    ASSERT_TRUE(ok) << answer;
    EXPECT_EQ(answer, json::parse(R"([{"author":{"id":"2"},"id":"1"}])"));
    EXPECT_EQ(request("health.get", {}).second, json({{"ok", true}}));
    auto created = request("messages.create", {"42"}, {{"body", {{"nonce", "n1"}, {"content", "hello"}}}});
    EXPECT_EQ(created.second, json({{"id", "9"}}));
    // An empty query and a null body count as not given: the request arrives without a body or
    // content type, and the empty 204 answer comes back as null.
    auto cancelled = request("me.delete.cancel", {}, {{"query", json::object()}, {"body", nullptr}});
    EXPECT_TRUE(cancelled.first) << cancelled.second;
    EXPECT_EQ(cancelled.second, json(nullptr));

    const std::string client = "launcher/" + std::string(config::app_version);
    auto list = chat.requests_to("/v1/channels/42/messages");
    // The GET and the POST share this path. Their order is certain because request() waits for
    // each answer before the next call.
    ASSERT_EQ(list.size(), 2u) << chat.printable_log();
    EXPECT_EQ(list[0].method, "GET");
    EXPECT_EQ(list[0].target, "/v1/channels/42/messages?before=1234&limit=50");
    EXPECT_EQ(list[0].host, config::hosts::chat);
    EXPECT_EQ(list[0].headers["accept"], "application/json");
    EXPECT_EQ(list[0].headers["x-korvi-client"], client);
    EXPECT_EQ(ChatStandIn::bearer_of(list[0]), std::string(request_chat_token));
    EXPECT_EQ(list[0].headers.count("content-type"), 0u);
    EXPECT_EQ(list[1].method, "POST");
    EXPECT_EQ(list[1].body, R"({"content":"hello","nonce":"n1"})");
    EXPECT_EQ(list[1].headers["content-type"], "application/json");

    auto health = chat.requests_to("/v1/health");
    ASSERT_EQ(health.size(), 1u);
    EXPECT_EQ(health[0].headers.count("authorization"), 0u) << "health.get never carries the token";
    EXPECT_EQ(health[0].headers["x-korvi-client"], client);
    auto cancel = chat.requests_to("/v1/me/delete/cancel");
    ASSERT_EQ(cancel.size(), 1u);
    EXPECT_EQ(cancel[0].body, "");
    EXPECT_EQ(cancel[0].headers.count("content-type"), 0u) << "no body, no content type";
    EXPECT_EQ(chat.printable_log().find(request_chat_token), std::string::npos) << "the printed log masks the bearer";
}

TEST_F(ChatRequest, RefusedRequestsAnswerTheirSentenceAndNeverLeave) {
    const json not_available = {{"kind", "invalid"}, {"message", "That request is not available in the launcher"}};
    // Nobody is signed in yet, but these four get the sentence about the route and not the one
    // about the session, so the route is checked first. "Health.get" shows that route names are
    // case-sensitive.
    EXPECT_EQ(request("session.create", {}, {{"body", {{"assertions", json::array()}}}}).second, not_available);
    EXPECT_EQ(request("uploads.create", {}).second, not_available);
    EXPECT_EQ(request("games.ticket", {}).second, not_available);
    EXPECT_EQ(request("Health.get", {}).second, not_available);
    EXPECT_EQ(request("users.get", {"12"}).second,
              json({{"kind", "session_expired"}, {"message", "Korvi Chat is not signed in"}}));
    sign_in();
    // Put into the path as it stands, the slash would add a segment and address a different
    // resource.
    EXPECT_EQ(request("users.get", {"1/2"}).second,
              json({{"kind", "invalid"}, {"message", "A path parameter is not valid"}}));
    EXPECT_EQ(request("dms.open", {}, {{"body", {{"user_id", "1"}, {"x", 1}}}}).second,
              json({{"kind", "invalid"}, {"message", "That request has a field the launcher does not send"}}));
    // Built by hand because the helper takes params as strings and could not pass the number 1.
    auto bad_args = request(json{{"routeId", "users.get"}, {"params", {1}}});
    EXPECT_FALSE(bad_args.first);
    EXPECT_TRUE(bad_args.second.is_string()) << "a mistyped argument is the channel's plain refusal";
    EXPECT_TRUE(chat.requests().empty()) << chat.printable_log();
}

TEST_F(ChatRequest, ServiceRefusalsBecomeChatErrorsAndA426MarksTheClientOutdated) {
    sign_in();
    ScriptedAnswer limited = ScriptedAnswer::json(R"({"error":{"code":"slow_down","message":"Easy there"}})", 429);
    limited.headers.emplace_back("Retry-After", "30");
    chat.answer("POST", "/v1/channels/1/read", limited);
    chat.answer_json("GET", "/v1/config", {{"error", {{"code", "client_outdated"}}}}, 426);
    chat.answer_json("GET", "/v1/users/@me", {{"error", {{"message", "Session ended"}}}}, 401);
    ScriptedAnswer huge;
    // One byte more than 4 MiB, 4,194,305 bytes, which the client must refuse to take in.
    huge.body = std::string(4 * 1024 * 1024 + 1, ' ');
    chat.answer("GET", "/v1/cosmetics", huge);

    EXPECT_EQ(request("channels.read", {"1"}, {{"body", {{"message_id", "5"}}}}).second,
              json::parse(R"({"code":"slow_down","kind":"rate_limited","message":"Easy there","retryAfterMs":30000,"status":429})"));

    // The generation is noted before the 426 so that the check below can tell a changed status
    // from a newly published token.
    const auto before = chat_session_channel().get();
    // The scripted error has a code but no message, so the sentence is built from the status. The
    // 429 above came with its own message, which was passed on unchanged.
    EXPECT_EQ(request("config.get", {}).second,
              json::parse(R"({"code":"client_outdated","kind":"invalid","message":"The chat server answered 426","status":426})"));
    const auto after = chat_session_channel().get();
    EXPECT_EQ(after.status, ChatSessionStatus::outdated);
    EXPECT_EQ(after.generation, before.generation) << "the same token stays published";

    sign_in();
    EXPECT_EQ(request("users.me.get", {}).second,
              json::parse(R"({"kind":"session_expired","message":"Session ended","status":401})"));
    EXPECT_EQ(chat.requests_to("/v1/users/@me").size(), 1u) << "with no backend region the repair cannot sign in";
    EXPECT_EQ(chat_session_channel().get().status, ChatSessionStatus::signed_out);
    EXPECT_FALSE(current_chat_session()) << "the refused token is dropped";

    // The 401 dropped the session, so a new one is published before the next route is tried.
    sign_in();
    EXPECT_EQ(request("cosmetics.get", {}).second,
              json({{"kind", "server"}, {"message", "The server sent too much data"}}));
}

TEST_F(ChatRequest, OnboardingClearsTheMarkRepublishesAndTellsTheInterfaceBeforeAnswering) {
    sign_in();
    // The mark in the chat state and the published status are set together, as for a user who
    // still has to finish onboarding. The same session is published again, so only its status
    // changes.
    with_chat_state([](ChatState& s) { s.onboarding_required = true; });
    publish_chat_session(current_chat_session()->session, ChatSessionStatus::onboarding);
    chat.answer_json("POST", "/v1/me/onboarding", {{"ok", true}});
    chat.answer_json("POST", "/v1/me/delete", {{"error", {{"message", "Not now"}}}}, 409);

    const json body = {{"age_confirmed", true}, {"rules_version", 3}, {"display_name", "Ana"}, {"handle", "ana"}};
    auto [ok, answer] = request("me.onboarding", {}, {{"body", body}});
    ASSERT_TRUE(ok) << answer;
    EXPECT_FALSE(with_chat_state([](const ChatState& s) { return s.onboarding_required; }));
    EXPECT_EQ(chat_session_channel().get().status, ChatSessionStatus::signed_in);
    {
        std::lock_guard lock(mutex);
        // Exactly two entries: publishing the session by hand adds none, and this is the test's
        // first request. The lock is needed because the application's threads write to the same
        // vector.
        ASSERT_EQ(timeline.size(), 2u);
        EXPECT_EQ(timeline[0],
                  R"(event korvichat:session {"links":[],"unlinkedRegions":[],"readOnly":false,"onboardingRequired":false})");
        EXPECT_EQ(timeline[1], "answer");
    }
    EXPECT_FALSE(request("me.delete", {}, {{"body", {{"confirm", "DELETE"}}}}).first);
    EXPECT_EQ(chat.requests_to("/v1/me/delete").size(), 1u);
}

TEST_F(ChatRequest, ASavedSessionFromTheCredentialStoreIsUsed) {
    t.credentials.put(config::app_identifier, "session.chat", request_chat_token);
    t.start();  // a new run: the chat records start afresh and read the credential store once
    chat.answer_json("GET", "/v1/users/@me", {{"id", "5"}});
    // sign_in() is not called in this test, so the bearer checked below can only have come from
    // the credential store.
    EXPECT_EQ(request("users.me.get", {}).second, json({{"id", "5"}}));
    auto seen = chat.requests_to("/v1/users/@me");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(ChatStandIn::bearer_of(seen[0]), std::string(request_chat_token));
}

TEST_F(ChatRequest, TheLaunchersOwnCallsReachBothTablesWithTheTokenOnlyWhereNeeded) {
    chat.answer_json("POST", "/v1/session", {{"token", "new"}});
    chat.answer_json("POST", "/v1/links/challenge", {{"challenge_id", "c"}});
    const json proofs = {{"assertions", {"abcdefgh.ijklmnop.qrstuvwx"}}};

    // A token is passed along, so the refusal is about the unknown name alone.
    auto unknown = own_call("nope.route", nullptr, request_chat_token);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(chat_error_json(unknown.error()).dump(), R"({"kind":"invalid","message":"not a Korvi Chat route"})");
    // The route exists but needs a token, and the call ends with session_expired before anything
    // is sent.
    auto no_token = own_call("session.logout", nullptr, std::nullopt);
    ASSERT_FALSE(no_token);
    EXPECT_EQ(no_token.error().kind, base::ErrorKind::session_expired);
    EXPECT_EQ(no_token.error().message, "Korvi Chat is not signed in");
    EXPECT_TRUE(chat.requests().empty());

    // session.create is refused when the interface asks for it but allowed here. The token is
    // handed over on purpose, to show that the route leaves it out of the request.
    auto created = own_call("session.create", proofs, request_chat_token);
    ASSERT_TRUE(created) << created.error().message;
    EXPECT_EQ((*created)["token"], "new") << "the launcher's own calls get the answer whole: sign-in reads its token";
    auto challenge = own_call("links.challenge", {{"assertion", "abcdefgh.ijklmnop.qrstuvwx"}}, request_chat_token);
    ASSERT_TRUE(challenge);

    auto session = chat.requests_to("/v1/session");
    ASSERT_EQ(session.size(), 1u);
    EXPECT_EQ(session[0].headers.count("authorization"), 0u) << "session.create never carries a token";
    EXPECT_EQ(session[0].body, R"({"assertions":["abcdefgh.ijklmnop.qrstuvwx"]})");
    auto links = chat.requests_to("/v1/links/challenge");
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(ChatStandIn::bearer_of(links[0]), std::string(request_chat_token));
}

}  // namespace
}  // namespace korvi::chat
