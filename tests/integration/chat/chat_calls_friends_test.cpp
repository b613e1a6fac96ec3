// Chat call toast actions and the friends import against the chat and account-portal stand-ins: what
// an answer or decline sends and tells the interface, and the one import body a READY leads to.

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "chat/chat_call_actions.hpp"
#include "chat/chat_session.hpp"
#include "chat/friends_import.hpp"
#include "fakes/chat_stand_in.hpp"
#include "fakes/portal_stand_in.hpp"
#include "fakes/test_app.hpp"
#include "fakes/test_support.hpp"
#include "http/http_client.hpp"
#include "notify/chat_notifications.hpp"
#include "session/session_secrets.hpp"
#include "store/kv_store.hpp"

namespace korvi::chat {
namespace {

using nlohmann::json;
using testing::ChatStandIn;
using testing::PortalStandIn;
using testing::ScriptedAnswer;
using namespace std::chrono_literals;

constexpr std::string_view chat_token = "chat_token_0123456789abcdefghij";
// Different from the chat token, so the bearer checks show that neither service is sent the
// other's.
constexpr std::string_view backend_token = "backend_token_0123456789abcdef";

bool eventually(const std::function<bool()>& done) { return testing::wait_for(done); }

std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class ChatCallsAndFriends : public ::testing::Test {
protected:
    ChatCallsAndFriends() {
        // Both stand-ins behind one set of seams: their connect maps together and both CAs trusted.
        bundle = t.dir.path() / "stand-in-cas.pem";
        // The seams take a single CA file, so both certificates go into one. The stream is a
        // temporary, closed at the end of this statement, so the file is complete before the
        // client is given its path.
        std::ofstream(bundle) << read_file(chat.server().ca_file()) << read_file(portal.server().ca_file());
        http::TestSeams seams;
        seams.connect = chat.server().connect_map();
        for (const auto& [from, to] : portal.server().connect_map())
            seams.connect[from] = to;
        seams.extra_ca_file = bundle.string();
        http::http_client().set_test_seams(seams);
    }
    // The app stops before the session and the tokens are taken away, so no running task sees them
    // vanish. Every region is cleared because the tests sign in different ones.
    ~ChatCallsAndFriends() override {
        t.stop();
        publish_chat_session(nullptr, ChatSessionStatus::signed_out);
        for (auto r : base::all_regions)
            session::forget_session_token(r);
        http::http_client().set_test_seams(std::nullopt);
    }
    void chat_signed_in() {
        publish_chat_session(std::make_shared<const ChatSession>(chat_token), ChatSessionStatus::signed_in);
    }
    // get() rethrows whatever the coroutine threw, so an exception fails the test instead of being
    // lost.
    void run(base::Task<void> task) {
        auto f = boost::asio::co_spawn(t.runtime.executor(), std::move(task), boost::asio::use_future);
        ASSERT_EQ(f.wait_for(60s), std::future_status::ready);
        f.get();
    }
    // The raw event text is kept, so the comparisons also fix the order of the keys and show that
    // no extra member slipped in.
    std::vector<std::string> actions() const {
        std::vector<std::string> out;
        for (const auto& e : t.events_named("korvichat:call_action"))
            out.push_back(e.text);
        return out;
    }
    // Null means either that the store could not be opened or that nothing was ever recorded.
    json imported() {
        auto store = open_chat_store(*t.app);
        return store ? store->get("imported").value_or(json()) : json();
    }

    ChatStandIn chat;
    PortalStandIn portal;
    testing::TestApp t;
    std::filesystem::path bundle;
};

TEST_F(ChatCallsAndFriends, AnswerJoinsWithoutSecretsAndFailuresCarryTheError) {
    chat_signed_in();
    // The reply's token must not reach the interface: the join object expected below holds only
    // room and url.
    chat.answer_json("POST", "/v1/calls/900/accept", {{"room", "r1"}, {"token", "livekit-secret"}, {"url", "wss://x"}});
    chat.answer_json("POST", "/v1/calls/901/decline",
                     {{"error", {{"code", "call_gone"}, {"message", "That call has ended"}}}}, 404);
    run(answer_call(*t.app, "900", true, true));
    run(answer_call(*t.app, "901", false, false));
    auto seen = actions();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0],
              R"({"callId":"900","action":"answer","ok":true,"video":true,"join":{"room":"r1","url":"wss://x"}})");
    // The error's kind and status follow from the 404, its message and code from the reply's error
    // object.
    EXPECT_EQ(seen[1],
              R"({"callId":"901","action":"decline","ok":false,"video":false,)"
              R"("error":{"kind":"not_found","message":"That call has ended","status":404,"code":"call_gone"}})");
    auto accepted = chat.requests_to("/v1/calls/900/accept");
    ASSERT_EQ(accepted.size(), 1u);
    EXPECT_EQ(ChatStandIn::bearer_of(accepted[0]), std::string(chat_token));

    // Without a chat session nothing is sent.
    publish_chat_session(nullptr, ChatSessionStatus::signed_out);
    // The interface is still told of the failure, so the event comes even though no request is
    // made.
    run(answer_call(*t.app, "902", true, false));
    EXPECT_EQ(
        actions().back(),
        R"({"callId":"902","action":"answer","ok":false,"video":false,"error":{"kind":"session_expired","message":"Korvi Chat is not signed in"}})");
    EXPECT_TRUE(chat.requests_to("/v1/calls/902/accept").empty());
}

TEST_F(ChatCallsAndFriends, DeclineFromTheToastLeavesTheWindowAlone) {
    chat_signed_in();
    chat.answer_json("POST", "/v1/calls/903/decline", {{"ok", true}});
    on_call_toast_action(*t.app, "903", false, "dvn-decline");
    // The toast handler returns before the decline is done. The event carries the service's
    // answer, so once it is there the request has been logged and can be counted.
    ASSERT_TRUE(eventually([&] { return actions().size() == 1; }));
    EXPECT_EQ(actions()[0], R"({"callId":"903","action":"decline","ok":true,"video":false})");
    EXPECT_EQ(chat.requests_to("/v1/calls/903/decline").size(), 1u);
}

TEST_F(ChatCallsAndFriends, FriendsImportSendsOneCleanBodyOncePerKey) {
    chat_signed_in();
    ASSERT_TRUE(session::store_session_token(base::Region::vc, backend_token));
    // Of these only 1 and 3 survive, sorted and without the repeat. Dropped are 0, the text "7",
    // the bare 5 that is not an object, and 4294967296, one more than an unsigned 32-bit number
    // can hold.
    json friends =
        json::array({{{"id", 3}}, {{"id", 1}}, {{"id", 3}}, {{"id", 0}}, {{"id", "7"}}, 5, {{"id", 4294967296}}});
    portal.answer_json("GET", "/api/friends", {{"friends", friends}});
    portal.answer_json("GET", "/api/friends/pending", {{"pending", json::array({{{"id", 9}}})}});
    json outgoing = json::array();
    // Counting down tells the two possible orders of work apart. Cutting first keeps 1500 to 501,
    // so the sorted list begins at 501; sorting first would keep 1 to 1000 and begin at 1.
    for (int i = 1500; i >= 1; --i)
        outgoing.push_back({{"id", i}});
    portal.answer_json("GET", "/api/friends/outgoing", {{"outgoing", outgoing}});
    portal.answer_json("GET", "/api/friends/blocked", {{"blocked", json::array()}});
    chat.answer_json("POST", "/v1/relationships/import", {{"ok", true}});

    run(import_friends(*t.app, "42", base::Region::vc));
    auto sent = chat.requests_to("/v1/relationships/import");
    ASSERT_EQ(sent.size(), 1u);
    const json body = json::parse(sent[0].body);
    EXPECT_EQ(body["friends"], json::array({1, 3}));
    EXPECT_EQ(body["pending_in"], json::array({9}));
    ASSERT_EQ(body["pending_out"].size(), 1000u);
    EXPECT_EQ(body["pending_out"][0], 501) << "the first 1000 entries, sorted";
    EXPECT_EQ(body["blocked"], json::array());
    // The service is sent "vo" for the region vc, while the key stored locally keeps "vc".
    EXPECT_EQ(body["region"], "vo");
    EXPECT_EQ(sent[0].body.substr(0, 11), R"({"blocked":)") << "keys in ascending order";
    for (const auto& r : portal.requests())
        EXPECT_EQ(PortalStandIn::bearer_of(r), std::string(backend_token));
    EXPECT_EQ(imported(), json::array({"42:vc"}));
    EXPECT_TRUE(friends_imported(*t.app, "42:vc"));
}

TEST_F(ChatCallsAndFriends, FriendsImportStopsOnAMissingListAndKeepsTwentyKeys) {
    chat_signed_in();
    ASSERT_TRUE(session::store_session_token(base::Region::en, backend_token));
    portal.answer_json("GET", "/api/friends", {{"friends", json::array()}});
    portal.answer_json("GET", "/api/friends/pending", {{"pending", nullptr}});
    run(import_friends(*t.app, "42", base::Region::en));
    EXPECT_TRUE(chat.requests_to("/v1/relationships/import").empty());
    // No key is recorded for an import that stopped, so the same user and region can be tried
    // again.
    EXPECT_TRUE(imported().is_null());
    EXPECT_TRUE(with_chat_state([](ChatState& s) { return s.import_keys.empty(); })) << "the in-flight mark goes";

    // A 401 on a list ends the import and leaves the region signed in.
    portal.reject_token("GET", "/api/friends");
    run(import_friends(*t.app, "42", base::Region::en));
    // Unlike a 401 on an approval decision, which drops the stored token.
    EXPECT_TRUE(session::session_token(base::Region::en));

    portal.answer_json("GET", "/api/friends", {{"friends", json::array()}});
    portal.answer_json("GET", "/api/friends/pending", {{"pending", json::array()}});
    portal.answer_json("GET", "/api/friends/outgoing", {{"outgoing", json::array()}});
    portal.answer_json("GET", "/api/friends/blocked", {{"blocked", json::array()}});
    chat.answer_json("POST", "/v1/relationships/import", {{"ok", true}});
    for (int user = 1; user <= 21; ++user)
        run(import_friends(*t.app, std::to_string(user), base::Region::en));
    // The 21 imports record 1:en to 21:en in turn; the list holds 20, so the oldest, 1:en, falls
    // out.
    json keys = imported();
    ASSERT_EQ(keys.size(), 20u);
    EXPECT_EQ(keys.front(), "2:en");
    EXPECT_EQ(keys.back(), "21:en");
}

TEST_F(ChatCallsAndFriends, ReadyImportsEachLinkedSignedInRegionOnce) {
    chat_signed_in();
    ASSERT_TRUE(session::store_session_token(base::Region::vc, backend_token));
    for (const char* path : {"/api/friends", "/api/friends/pending", "/api/friends/outgoing", "/api/friends/blocked"}) {
        // "/api/friends/" is 13 characters long, so the cut leaves "pending", "outgoing" or
        // "blocked", the member each list is read from.
        std::string member = path == std::string("/api/friends") ? "friends" : std::string(path).substr(13);
        portal.answer_json("GET", path, {{member, json::array({{{"id", 2}}})}});
    }
    chat.answer_json("POST", "/v1/relationships/import", {{"ok", true}});
    // The link's "vo" stands for the region vc, which has a backend token; "en" has none.
    const json ready = {{"user", {{"id", "42"}}}, {"links", json::array({{{"region", "vo"}}, {{"region", "en"}}})}};
    notify::handle_chat_notification(*t.app, "READY", ready);
    // The wait is for the stored key rather than the request, because the second READY below is
    // turned away by that key.
    ASSERT_TRUE(eventually([&] { return imported() == json::array({"42:vc"}); }));
    auto sent = chat.requests_to("/v1/relationships/import");
    ASSERT_EQ(sent.size(), 1u) << "en is linked but has no backend session";
    EXPECT_EQ(sent[0].body, R"({"blocked":[2],"friends":[2],"pending_in":[2],"pending_out":[2],"region":"vo"})");

    // The handler decides at once; an import it started all the same would reach the service within
    // this short window (nothing later in the scenario would show it).
    notify::handle_chat_notification(*t.app, "READY", ready);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(chat.requests_to("/v1/relationships/import").size(), 1u) << "an imported key is not imported again";
}

}  // namespace
}  // namespace korvi::chat
