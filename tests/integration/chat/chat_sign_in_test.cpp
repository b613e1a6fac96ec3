// Chat sign-in, the session keeper, uploads and account linking against the portal and chat stand-ins,
// on a fake clock: what is asked of which region and in which order, what reaches the chat service
// (bodies compared with their secrets in place, logs printed masked), what is stored in the keyring and
// in korvichat.json, and what is published and announced.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_future.hpp>

#include "api/backend_request.hpp"
#include "base/clock.hpp"
#include "chat/chat_host.hpp"
#include "chat/chat_keeper.hpp"
#include "chat/chat_links.hpp"
#include "chat/chat_session.hpp"
#include "chat/chat_sign_in.hpp"
#include "chat/chat_uploads.hpp"
#include "config/app_config.hpp"
#include "account/upload_file.hpp"
#include "device/install_id.hpp"
#include "fakes/chat_stand_in.hpp"
#include "fakes/portal_stand_in.hpp"
#include "fakes/test_app.hpp"
#include "fakes/test_support.hpp"
#include "http/http_client.hpp"
#include "prefs/prefs_store.hpp"
#include "session/session_store.hpp"
#include "session/session_secrets.hpp"
#include "store/kv_store.hpp"

namespace korvi::chat {
namespace {

using nlohmann::json;
using testing::ChatStandIn;
using testing::LoggedRequest;
using testing::PortalStandIn;
using testing::ScriptedAnswer;
using namespace std::chrono_literals;

constexpr std::string_view en_proof = "enenenen.payload_en.signature-en";
constexpr std::string_view bs_proof = "bsbsbsbs.payload_bs.signature-bs";
constexpr std::string_view vc_proof = "vcvcvcvc.payload_vc.signature-vc";
constexpr std::string_view first_token = "chat_token_first_0123456789";
constexpr std::string_view second_token = "chat_token_second_0123456789";
constexpr std::string_view expires_text = "2026-01-02T03:04:05.7Z";
// The same instant as `expires_text` in Unix milliseconds: 1'767'323'045 s is 2026-01-02 03:04:05,
// and the fraction .7 has to come out as 700 ms, not 7.
constexpr std::uint64_t expires_ms = 1'767'323'045'700;

json proof_answer(std::string_view proof) { return {{"assertion", proof}}; }

// A complete sign-in answer for the given token. The link carries a `secret_hash` on purpose: the
// first test checks that it is gone from the stored links.
json session_answer(std::string_view token) {
    return {{"token", token},
            {"expires_at", expires_text},
            {"onboarding_required", false},
            {"links", json::array({{{"region", "en"}, {"username", "player"}, {"secret_hash", "x"}}})},
            {"unlinked_regions", json::array({"bs", "vo"})},
            {"user", {{"id", "4242"}}}};
}

class ChatSignIn : public ::testing::Test {
protected:
    ChatSignIn() {
        base::set_clock(&clock);
        clock.set_unix_ms(1'767'000'000'000);  // 2025-12-29, a few days before the token's expiry
        // One CA file holding both stand-ins' authorities.
        {
            // The inner block closes the stream, so the bundle is completely written before its
            // path goes into the seams below.
            std::ofstream bundle(cas.path() / "ca.pem");
            for (auto* f : {&portal.server().ca_file(), &chat.server().ca_file()}) {
                std::ifstream in(*f);
                // The newline keeps the second certificate from running on from the last line of
                // the first if that file ends without one.
                bundle << in.rdbuf() << "\n";
            }
        }
        http::TestSeams seams;
        seams.connect = portal.server().connect_map();
        for (const auto& [k, v] : chat.server().connect_map()) seams.connect[k] = v;
        seams.extra_ca_file = (cas.path() / "ca.pem").string();
        http::http_client().set_test_seams(seams);
        t.start();
        // A test may leave a refresh request untaken, as some here do. Draining the signal keeps
        // such a leftover from satisfying a later `try_take()` check.
        while (chat_refresh_signal().try_take()) {
        }
        // Default answers under which a sign-in succeeds for any of the three regions. A test
        // changes one by scripting the same region, method and path again, which replaces the
        // earlier answer.
        portal.answer(base::Region::en, "POST", std::string(assertion_path), ScriptedAnswer::json(proof_answer(en_proof).dump()));
        portal.answer(base::Region::bs, "POST", std::string(assertion_path), ScriptedAnswer::json(proof_answer(bs_proof).dump()));
        portal.answer(base::Region::vc, "POST", std::string(assertion_path), ScriptedAnswer::json(proof_answer(vc_proof).dump()));
        chat.answer_json("POST", "/v1/session", session_answer(first_token));
        chat.answer_json("POST", "/v1/session/attest", {{"links", json::array()}, {"read_only", true}});
        chat.answer("POST", "/v1/session/logout", ScriptedAnswer{204, {}, "", {}, false, false});
    }
    // The app stops before the clock pointer is cleared, because its tasks may still read the time
    // until then.
    ~ChatSignIn() override {
        http::http_client().set_test_seams(std::nullopt);
        t.stop();
        base::set_clock(nullptr);
    }

    // Makes a region count as signed in by storing a token such as `en_backend_token_0123456789`
    // and its metadata directly, with no request to the portal. A failed ASSERT leaves only this
    // helper; the test itself goes on.
    void sign_in(base::Region region) {
        const std::string token = std::string(base::region_code(region)) + "_backend_token_0123456789";
        ASSERT_TRUE(session::store_session_token(region, token));
        session::write_session_meta(*t.app, region, {"player", 77, 1'700'000'000'000, true});
    }
    // Starts from the current preferences and changes the region alone, so the other fields are
    // written back as they were.
    void prefer(base::Region region) {
        auto p = prefs::prefs_snapshot(*t.app);
        p.region = region;
        ASSERT_TRUE(prefs::write_prefs(*t.app, p));
    }

    // Runs a coroutine on the app's executor and blocks the calling thread until it ends; an
    // exception thrown in the task comes out of `get()`. Call it from the test thread, since a
    // worker blocked here could not help to finish the task.
    template <class T>
    T run(base::Task<T> task) {
        return boost::asio::co_spawn(t.runtime.executor(), std::move(task), boost::asio::use_future).get();
    }
    // One round of the keeper without its loop. The result is how long the keeper would wait
    // before the next round; no time passes by itself, so a test moves the clock when the wait
    // matters.
    std::chrono::milliseconds pass() { return run(keeper_pass(*t.app)); }

    json body_of(const LoggedRequest& r) { return json::parse(r.body); }
    // Region codes of the assertion requests in the order they were logged, so one comparison
    // covers both who was asked and when.
    std::vector<std::string> regions_asked() {
        std::vector<std::string> out;
        for (const auto& r : portal.requests_to(assertion_path))
            out.emplace_back(base::region_code(*PortalStandIn::region_of(r)));
        return out;
    }
    std::vector<testing::Emitted> session_events() {
        std::vector<testing::Emitted> out;
        for (auto& e : t.events())
            if (e.event == chat_session_event) out.push_back(std::move(e));
        return out;
    }
    ChatSessionValue published() { return chat_session_channel().get(); }
    // Copies the token out, because the session it belongs to is held by the local `v`. Gives
    // nullopt when no session is published, whatever the status is.
    std::optional<std::string> published_token() {
        auto v = published();
        if (!v.session) return std::nullopt;
        return std::string(v.session->token());
    }
    // Parses without exceptions: a missing or broken file gives a discarded value, for which
    // `contains()` is false. An absence check therefore also passes when the file is gone.
    json korvichat_file() {
        std::ifstream in(t.dir.path() / "korvichat.json");
        return json::parse(in, nullptr, false);
    }
    /// Waits until the chat stand-in has seen `n` requests to `path` (background tasks).
    bool wait_for(std::string_view path, std::size_t n) {
        // Counts at least `n`, so a test that needs an exact number has to compare the size as
        // well.
        return testing::wait_for([&] { return chat.requests_to(path).size() >= n; });
    }

    base::FakeClock clock;
    testing::TmpDir cas;
    PortalStandIn portal;
    ChatStandIn chat;
    // Created stopped, so that the constructor body can install the seams and decide when it
    // starts.
    testing::TestApp t{{.workers = 2, .blocking = 2, .start = false}};
};

TEST_F(ChatSignIn, SignsInWithEveryRegionPreferredFirstAndStoresTheSession) {
    // Signed in as en, vc, bs but expected as bs, en, vc: the preferred region moves to the front
    // and the rest keep a fixed order, not the order of signing in.
    sign_in(base::Region::en);
    sign_in(base::Region::vc);
    sign_in(base::Region::bs);
    prefer(base::Region::bs);
    EXPECT_EQ(signed_in_regions(*t.app), (std::vector{base::Region::bs, base::Region::en, base::Region::vc}));

    EXPECT_EQ(pass(), attest_interval);
    EXPECT_EQ(regions_asked(), (std::vector<std::string>{"bs", "en", "vc"}));
    for (const auto& r : portal.requests_to(assertion_path)) EXPECT_EQ(r.body, "{}");

    auto creates = chat.requests_to("/v1/session");
    ASSERT_EQ(creates.size(), 1u) << chat.printable_log();
    EXPECT_FALSE(ChatStandIn::bearer_of(creates[0])) << "session.create goes without a bearer";
    // The proofs follow the order in which the regions were asked. The install id leaves the
    // machine only as its SHA-256 hash.
    EXPECT_EQ(body_of(creates[0]), json({{"assertions", {bs_proof, en_proof, vc_proof}},
                                         {"install_hash", sha256_hex(device::install_id(*t.app))}}));
    // Position 1 is directly after the opening brace, so `assertions` is the first member.
    // Comparing parsed JSON could not show this, since it ignores member order.
    EXPECT_EQ(creates[0].body.find("\"assertions\""), 1u) << "members in ascending key order";
    EXPECT_EQ(chat.printable_log().find(std::string(en_proof)), std::string::npos) << "the log masks proofs";

    EXPECT_EQ(t.credentials.peek(config::app_identifier, chat_credential_user), std::string(first_token));
    EXPECT_EQ(korvichat_file()["expiresAt"], expires_ms);
    EXPECT_EQ(published_token(), std::string(first_token));
    EXPECT_EQ(published().status, ChatSessionStatus::signed_in);
    with_chat_state([](const ChatState& s) {
        EXPECT_EQ(s.user_id, std::string("4242"));
        // The answer's `secret_hash` is dropped before the links are kept; region and username
        // remain.
        EXPECT_EQ(s.links, json::array({{{"region", "en"}, {"username", "player"}}}));
        EXPECT_EQ(s.unlinked_regions, (std::vector<std::string>{"bs", "vo"}));
        EXPECT_EQ(s.asserted_regions, (std::vector{base::Region::bs, base::Region::en, base::Region::vc}));
    });
    auto events = session_events();
    ASSERT_FALSE(events.empty());
    // The event for the interface uses camel-case names, while the service's answer has
    // `unlinked_regions`.
    EXPECT_EQ(events.back().payload["unlinkedRegions"], json::array({"bs", "vo"}));
}

TEST_F(ChatSignIn, RefusalsDecideTheRetryAndAnExpiryOfOddFormGivesADay) {
    sign_in(base::Region::en);
    sign_in(base::Region::bs);
    // Both regions are refused, en as locked and bs as rate limited. en is asked first, yet the
    // 429 decides the wait.
    portal.answer(base::Region::en, "POST", std::string(assertion_path),
                  ScriptedAnswer::json(R"({"error":"Account LOCKED"})", 403));
    portal.answer(base::Region::bs, "POST", std::string(assertion_path), ScriptedAnswer::json("{}", 429));
    EXPECT_EQ(pass(), 600s) << "rate limited: ten minutes";
    EXPECT_TRUE(chat.requests_to("/v1/session").empty()) << "no assertion: nothing is sent";
    EXPECT_EQ(published().status, ChatSessionStatus::unavailable);
    EXPECT_EQ(with_chat_state([](const ChatState& s) { return s.attempts; }), 1u);

    // en stays refused from here on, so the requests below can carry the proof of bs alone.
    portal.answer(base::Region::bs, "POST", std::string(assertion_path), ScriptedAnswer::json(proof_answer(bs_proof).dump()));
    // Answers without a usable token: the table delay, nothing stored.
    for (json token : {json("short"), json(std::string(20, 'a') + " b"), json(std::string(257, 'a')), json(nullptr)}) {
        json answer = session_answer(first_token);
        answer["token"] = token;
        chat.answer_json("POST", "/v1/session", answer);
        // Read before the pass, because a failed pass raises the count (it went from 0 to 1 above)
        // and the delay is taken from the value before that.
        const auto attempts = with_chat_state([](const ChatState& s) { return s.attempts; });
        EXPECT_EQ(pass(), table_delay(attempts)) << token;
        EXPECT_EQ(published().status, ChatSessionStatus::unavailable);
        EXPECT_FALSE(t.credentials.peek(config::app_identifier, chat_credential_user));
    }
    chat.clear_log();
    with_chat_state([](ChatState& s) { s.attempts = 0; });
    json odd = session_answer(first_token);
    // Has the right form but names a day that does not exist. The sign-in still succeeds and the
    // expiry becomes now plus 86'400'000 ms; with the clock still at its start value that is
    // 1'767'086'400'000.
    odd["expires_at"] = "2026-02-31T00:00:00Z";
    chat.answer_json("POST", "/v1/session", odd);
    EXPECT_EQ(pass(), attest_interval);
    EXPECT_EQ(body_of(chat.requests_to("/v1/session").at(0))["assertions"], json::array({bs_proof}));
    EXPECT_EQ(korvichat_file()["expiresAt"], static_cast<std::uint64_t>(clock.unix_ms()) + 86'400'000u);
    with_chat_state([](const ChatState& s) {
        EXPECT_EQ(s.asserted_regions, std::vector{base::Region::bs});
        EXPECT_EQ(s.attempts, 0u);
    });
}

TEST_F(ChatSignIn, KeeperAttestsInItsWindowsAndReportsDroppedRegions) {
    sign_in(base::Region::en);
    sign_in(base::Region::bs);
    ASSERT_EQ(pass(), attest_interval);  // signs in
    chat.clear_log();

    clock.advance(30s);
    // 30 s of the 600 s have passed, so 570 s remain and no request is made.
    EXPECT_EQ(pass(), 570s) << "not asked: waits out the ten minutes";
    clock.advance(568s);
    // 598 s have passed by now. The 2 s left are raised to the lower limit of 5 s.
    EXPECT_EQ(pass(), 5s) << "at least five seconds";
    EXPECT_TRUE(chat.requests().empty());

    // The player signs out of bs; the backend layer asks for a refresh.
    session::forget_session_token(base::Region::bs);
    api::request_chat_refresh();
    // Taking the signal does not cancel the request. The next pass still attests, although 2 s of
    // the interval are left, because the request is also kept as `refresh_requested` in the state.
    EXPECT_TRUE(chat_refresh_signal().try_take());
    EXPECT_EQ(pass(), attest_interval);
    auto attests = chat.requests_to("/v1/session/attest");
    ASSERT_EQ(attests.size(), 1u) << chat.printable_log();
    EXPECT_EQ(ChatStandIn::bearer_of(attests[0]), std::string(first_token));
    // bs was asserted at sign-in and has no token now, so it is reported with status 401. The
    // portal script would still answer bs with a proof, so the 401 does not come from there. The
    // extra pair of braces makes `refused` an array of one object.
    EXPECT_EQ(body_of(attests[0]), json({{"assertions", {en_proof}}, {"refused", {{{"region", "bs"}, {"status", 401}}}}}));
    with_chat_state([](const ChatState& s) {
        // `read_only` comes from the scripted attest answer. With bs gone from `asserted_regions`,
        // the next attestation below does not report it again.
        EXPECT_TRUE(s.read_only);
        EXPECT_FALSE(s.refresh_requested);
        EXPECT_EQ(s.asserted_regions, std::vector{base::Region::en});
    });

    // en now answers banned and vc offline-like: the body holds no proof, only the entry of en.
    sign_in(base::Region::vc);
    // The word "banned" in the error text, together with the 403, becomes `state` in the entry;
    // the 404 of vc yields no entry at all.
    portal.answer(base::Region::en, "POST", std::string(assertion_path),
                  ScriptedAnswer::json(R"({"error":"banned until further notice"})", 403));
    portal.answer(base::Region::vc, "POST", std::string(assertion_path), ScriptedAnswer::json("{}", 404));
    request_chat_refresh();
    (void)chat_refresh_signal().try_take();
    EXPECT_EQ(pass(), attest_interval);
    // An empty list of proofs is still sent when there is a refusal to report, and the pass counts
    // as a normal attestation.
    EXPECT_EQ(body_of(chat.requests_to("/v1/session/attest").at(1)),
              json({{"assertions", json::array()}, {"refused", {{{"region", "en"}, {"state", "banned"}, {"status", 403}}}}}));

    // Only refusals without an entry: nothing is sent, the table delay for attempts + 1.
    portal.answer(base::Region::en, "POST", std::string(assertion_path), ScriptedAnswer::json("{}", 500));
    // This signal is left untaken; the drain loop in the fixture's constructor removes it before
    // the next test.
    request_chat_refresh();
    EXPECT_EQ(pass(), 5s);
    EXPECT_EQ(chat.requests_to("/v1/session/attest").size(), 2u);
}

TEST_F(ChatSignIn, SessionCloseToExpiryIsReplacedAndTheOldOneLoggedOut) {
    sign_in(base::Region::en);
    ASSERT_EQ(pass(), attest_interval);
    // The session is still valid, but eleven hours are few enough that a pass creates a new
    // session instead of attesting the old one.
    clock.set_unix_ms(static_cast<std::int64_t>(expires_ms) - 11 * 3'600'000);  // eleven hours left

    // A failure that is neither banned nor outdated keeps the old token published.
    chat.answer_json("POST", "/v1/session", {{"error", {{"message", "busy"}}}}, 503);
    EXPECT_EQ(pass(), 5s);
    EXPECT_EQ(published_token(), std::string(first_token));
    EXPECT_EQ(published().status, ChatSessionStatus::signed_in);

    chat.answer_json("POST", "/v1/session", {{"error", {{"message", "update"}}}}, 426);
    // A 426 to session creation withdraws the published token and gives a much longer wait than
    // the 5 s after the 503.
    EXPECT_EQ(pass(), 6h);
    EXPECT_FALSE(published_token());
    EXPECT_EQ(published().status, ChatSessionStatus::outdated);

    chat.answer_json("POST", "/v1/session", session_answer(second_token));
    // The outdated status does not block a later pass: it asks again and takes the new session.
    EXPECT_EQ(pass(), attest_interval);
    EXPECT_EQ(published_token(), std::string(second_token));
    // The old session is logged out by a background task after the pass has returned, so the test
    // has to wait for it. The token sent is the first one, although the 426 had already removed it
    // from the published value.
    ASSERT_TRUE(wait_for("/v1/session/logout", 1));
    EXPECT_EQ(ChatStandIn::bearer_of(chat.requests_to("/v1/session/logout")[0]), std::string(first_token));
}

TEST_F(ChatSignIn, RefusedTokenIsReplacedTenMillisecondsLater) {
    sign_in(base::Region::en);
    ASSERT_EQ(pass(), attest_interval);
    chat.answer_json("POST", "/v1/session/attest", {{"error", {{"code", "expired"}}}}, 401);
    request_chat_refresh();
    // The pass that sees the 401 does not sign in itself; it returns a short wait and leaves the
    // new session to the next pass.
    EXPECT_EQ(pass(), rejected_wait);
    chat.answer_json("POST", "/v1/session", session_answer(second_token));
    EXPECT_EQ(pass(), attest_interval);
    EXPECT_EQ(published_token(), std::string(second_token));
    EXPECT_EQ(t.credentials.peek(config::app_identifier, chat_credential_user), std::string(second_token));
    ASSERT_TRUE(wait_for("/v1/session/logout", 1));
    EXPECT_EQ(ChatStandIn::bearer_of(chat.requests_to("/v1/session/logout")[0]), std::string(first_token));
}

TEST_F(ChatSignIn, LastSignOutLogsOutAndForgetsEverything) {
    sign_in(base::Region::en);
    ASSERT_EQ(pass(), attest_interval);
    {
        // Puts a saved status beside the session's expiry, so that the test can show sign-out
        // removes both from the file.
        auto file = store::KvStore::open(t.dir.path(), "korvichat.json");
        file->set("status", "dnd");
        ASSERT_TRUE(file->save());
    }
    session::forget_session_token(base::Region::en);
    EXPECT_EQ(pass(), signed_out_wait);
    auto logouts = chat.requests_to("/v1/session/logout");
    // No waiting here: after the last sign-out the logout request is finished before the pass
    // returns, unlike the logout of a replaced session.
    ASSERT_EQ(logouts.size(), 1u);
    EXPECT_EQ(ChatStandIn::bearer_of(logouts[0]), std::string(first_token));
    EXPECT_FALSE(t.credentials.peek(config::app_identifier, chat_credential_user));
    EXPECT_FALSE(korvichat_file().contains("expiresAt"));
    EXPECT_FALSE(korvichat_file().contains("status"));
    EXPECT_EQ(published().status, ChatSessionStatus::signed_out);
    EXPECT_FALSE(published_token());
    EXPECT_EQ(session_events().back().payload,
              json::parse(R"({"links":[],"onboardingRequired":false,"readOnly":false,"unlinkedRegions":[]})"));

    // With nothing saved the next pass sends nothing.
    EXPECT_EQ(pass(), signed_out_wait);
    // The first pass removed the saved token, so there is nothing left to log out and the count
    // stays at one.
    EXPECT_EQ(chat.requests_to("/v1/session/logout").size(), 1u);
}

TEST_F(ChatSignIn, KeeperTaskWakesOnARefreshRequest) {
    sign_in(base::Region::en);
    // The keeper is cancelled at the end, so its wait leaves the process-wide signal to later tests.
    boost::asio::cancellation_signal cancel;
    // Shared with the completion handler, which may still run after the wait in `~Cancel` has
    // given up; the flag must exist until then.
    auto ended = std::make_shared<std::atomic<bool>>(false);
    boost::asio::co_spawn(t.runtime.executor(), attest_task(*t.app),
                          boost::asio::bind_cancellation_slot(cancel.slot(), [ended](std::exception_ptr) { ended->store(true); }));
    // A guard object, so that the keeper is cancelled even when an ASSERT leaves the test early.
    // It is declared after `cancel` and therefore destroyed first, while the signal still exists.
    struct Cancel {
        testing::TestApp& t;
        boost::asio::cancellation_signal& c;
        std::shared_ptr<std::atomic<bool>> ended;
        ~Cancel() {
            std::promise<void> done;
            // The signal is emitted on the app's executor, not on the test thread. The lambda
            // refers to locals by reference, so the destructor waits for `done` before it returns.
            boost::asio::post(t.runtime.executor(), [&] {
                // Terminal is the type a spawned coroutine reacts to by default; a weaker type
                // would leave the keeper in its wait.
                c.emit(boost::asio::cancellation_type::terminal);
                done.set_value();
            });
            done.get_future().wait();
            testing::wait_for([&] { return ended->load(); });
        }
    } cancel_at_end{t, cancel, ended};
    // A pending wait on the fake clock means the first pass is over, so the session request can be
    // counted without a race.
    ASSERT_TRUE(testing::wait_for([&] { return clock.pending_waits() > 0; }));
    ASSERT_EQ(clock.pending_waits(), 1u);
    ASSERT_EQ(chat.requests_to("/v1/session").size(), 1u);

    // Read before the request: the keeper may begin its next wait at once, and a count taken later
    // could already include it, leaving `await_waits_begun` to wait for one more.
    const auto begun = clock.waits_begun();
    api::request_chat_refresh();
    ASSERT_TRUE(wait_for("/v1/session/attest", 1));
    ASSERT_TRUE(clock.await_waits_begun(begun, 60s));  // the keeper waits again before time moves
    // One second more than the 600 s interval. Moving the clock before the new wait had begun
    // would let that wait start from the later time and not end.
    clock.advance(601s);  // the wait after the attestation ends and another attestation follows
    ASSERT_TRUE(wait_for("/v1/session/attest", 2));
}

TEST_F(ChatSignIn, RepairsARefusedRequestOnceAndOnlyOnce) {
    sign_in(base::Region::en);
    ASSERT_EQ(pass(), attest_interval);
    // The generation names the session the refused request used, so a repair can tell whether that
    // session has been replaced since.
    const auto first = chat_session_channel().get().generation;
    chat.answer_json("POST", "/v1/session", session_answer(second_token));
    std::atomic<int> calls{0};
    // Refuses the first token and accepts another one. The call goes 401, new session, 200: two
    // requests here and two session requests in total, counting the sign-in above.
    chat.server().route("GET", "/v1/users/@me", [&](const LoggedRequest& r) {
        ++calls;
        if (ChatStandIn::bearer_of(r) == std::string(first_token))
            return ScriptedAnswer::json(R"({"error":{"code":"expired"}})", 401);
        return ScriptedAnswer::json(R"({"id":"4242","token":"hidden"})");
    });
    auto [ok, answer] = t.call("korvichat_request", {{"routeId", "users.me.get"}, {"params", json::array()}});
    EXPECT_TRUE(ok) << answer;
    // The service's answer also holds a `token` member; it is removed before the answer reaches
    // the caller.
    EXPECT_EQ(answer, json({{"id", "4242"}}));
    EXPECT_EQ(calls.load(), 2);
    EXPECT_EQ(chat.requests_to("/v1/session").size(), 2u);

    // A second repair for the same refused generation finds the session already replaced.
    EXPECT_TRUE(run(ensure_chat_session(*t.app, first)));
    EXPECT_EQ(chat.requests_to("/v1/session").size(), 2u);

    // Refused twice: the second 401 reaches the caller after one repair.
    chat.answer_json("GET", "/v1/users/@me", {{"error", {{"code", "expired"}}}}, 401);
    chat.answer_json("POST", "/v1/session", session_answer(first_token));
    auto again = t.call("korvichat_request", {{"routeId", "users.me.get"}, {"params", json::array()}});
    EXPECT_FALSE(again.first);
    EXPECT_EQ(again.second["status"], 401);
    EXPECT_EQ(chat.requests_to("/v1/session").size(), 3u);
}

TEST_F(ChatSignIn, UploadsCleanTheNameSendThePartsInOrderAndRepairOnce) {
    sign_in(base::Region::en);
    ASSERT_EQ(pass(), attest_interval);
    chat.answer_json("POST", "/v1/session", session_answer(second_token));
    std::atomic<int> calls{0};
    chat.server().route("POST", "/v1/uploads", [&](const LoggedRequest& r) {
        ++calls;
        if (ChatStandIn::bearer_of(r) == std::string(first_token))
            return ScriptedAnswer::json(R"({"error":{"code":"expired"}})", 401);
        return ScriptedAnswer::json(R"({"file":{"id":"9","url":"https://x/9"},"token":"hidden"})", 201);
    });
    // Starts with a UTF-8 byte order mark. The part must hold the same bytes, so the mark may not
    // be stripped on the way.
    const std::string text = "\xEF\xBB\xBFnotes about the raid\n";
    // The cleaning drops everything up to the last backslash, removes the exclamation mark and
    // lowers the extension, which gives `My notes (final).txt`. Spaces and brackets stay.
    auto [ok, answer] = t.call("korvichat_upload", {{"name", "..\\..\\My notes! (final).TXT"},
                                                    {"data", account::encode_base64(text)},
                                                    {"purpose", "attachment"},
                                                    {"channelId", "0042"}});
    ASSERT_TRUE(ok) << answer;
    EXPECT_EQ(answer, json({{"file", {{"id", "9"}, {"url", "https://x/9"}}}}));
    auto uploads = chat.requests_to("/v1/uploads");
    ASSERT_EQ(uploads.size(), 2u) << chat.printable_log();
    // The retry has to send the whole form again, so both requests are checked, the refused one as
    // well as the accepted one.
    for (const auto& u : uploads) {
        auto form = ChatStandIn::multipart_parts(u);
        ASSERT_TRUE(form);
        const auto& parts = *form;
        ASSERT_EQ(parts.size(), 3u);
        EXPECT_EQ(parts[0].name, "purpose");
        EXPECT_EQ(parts[0].data, "attachment");
        EXPECT_EQ(parts[1].name, "file");
        EXPECT_EQ(parts[1].file_name, std::string("My notes (final).txt"));
        EXPECT_EQ(parts[1].content_type, std::string("text/plain"));
        EXPECT_FALSE(parts[0].file_name);
        EXPECT_EQ(parts[1].data, text);
        EXPECT_EQ(parts[2].name, "channel_id");
        // The channel id is sent as text, so its leading zeros survive; as a number it would
        // become 42.
        EXPECT_EQ(parts[2].data, "0042");
        EXPECT_EQ(u.headers.at("x-korvi-client"), "launcher/" + std::string(config::app_version));
    }
    EXPECT_EQ(ChatStandIn::bearer_of(uploads[1]), std::string(second_token));

    // A 426 is returned without marking the client outdated.
    chat.answer_json("POST", "/v1/uploads", {{"error", {{"message", "Update the launcher"}}}}, 426);
    auto old = t.call("korvichat_upload", {{"name", "a.png"}, {"data", account::encode_base64("\x89PNG\r\n\x1A\n....")},
                                           {"purpose", "avatar"}});
    EXPECT_FALSE(old.first);
    EXPECT_EQ(old.second["status"], 426);
    // Only the upload fails. A 426 to session creation, in contrast, changes the published status
    // to outdated.
    EXPECT_EQ(published().status, ChatSessionStatus::signed_in);

    // Refused uploads send nothing.
    chat.clear_log();
    // One fault per case: an `.exe` name on PNG bytes, base64 of 14 characters without padding, a
    // text name on data starting with the `MZ` of a Windows program, and a channel id with a
    // letter in it.
    for (json args : {json{{"name", "run.exe"}, {"data", account::encode_base64("\x89PNG\r\n\x1A\n")}, {"purpose", "attachment"}},
                      json{{"name", "x.txt"}, {"data", "bm90IHBhZGRlZA"}, {"purpose", "attachment"}},
                      json{{"name", "x.txt"}, {"data", account::encode_base64("MZ")}, {"purpose", "attachment"}},
                      json{{"name", "x.txt"}, {"data", "aGk="}, {"purpose", "attachment"}, {"channelId", "4a"}}}) {
        auto refused = t.call("korvichat_upload", args);
        EXPECT_FALSE(refused.first) << args;
        EXPECT_EQ(refused.second["kind"], "invalid") << refused.second;
    }
    EXPECT_TRUE(chat.requests().empty());
}

TEST_F(ChatSignIn, LinksARegionInTwoSteps) {
    sign_in(base::Region::en);
    sign_in(base::Region::bs);
    // The session now has a link for en but not for bs, which makes en the anchor that vouches for
    // the new region.
    ASSERT_EQ(pass(), attest_interval);  // links: en
    chat.answer_json("POST", "/v1/links/challenge", {{"challenge_id", "challenge_0123456789"}});
    // `token` and `extra` are there to be dropped: the caller gets the challenge id and the
    // preview's region and username.
    chat.answer_json("POST", "/v1/links/complete",
                     {{"preview", {{"region", "bs"}, {"username", "player"}, {"token", "hidden"}}}, {"extra", 1}});
    chat.answer_json("POST", "/v1/links/confirm",
                     {{"links", json::array({{{"region", "en"}, {"username", "player"}}, {{"region", "bs"}, {"username", "igrac"}}})}});
    // Removes the proofs asked for during sign-in, so that `regions_asked()` below covers the link
    // request alone.
    portal.clear_log();

    auto [ok, started] = t.call("korvichat_link_start", {{"region", "bs"}});
    ASSERT_TRUE(ok) << started;
    EXPECT_EQ(started.dump(), R"({"challenge_id":"challenge_0123456789","preview":{"region":"bs","username":"player"}})");
    EXPECT_EQ(regions_asked(), (std::vector<std::string>{"en", "bs"})) << "the anchor's proof comes first";
    // The two proofs go to different steps: en's opens the challenge, and bs's completes it under
    // the returned id.
    EXPECT_EQ(body_of(chat.requests_to("/v1/links/challenge").at(0)), json({{"assertion", en_proof}}));
    EXPECT_EQ(body_of(chat.requests_to("/v1/links/complete").at(0)),
              json({{"assertion", bs_proof}, {"challenge_id", "challenge_0123456789"}}));

    auto [confirmed, links] = t.call("korvichat_link_confirm", {{"challengeId", "challenge_0123456789"}});
    ASSERT_TRUE(confirmed) << links;
    // The links in the confirm answer take effect at once, raising the count from one to two,
    // without waiting for the refresh that is also requested.
    EXPECT_EQ(with_chat_state([](const ChatState& s) { return s.links.size(); }), 2u);
    EXPECT_EQ(session_events().back().payload["links"].size(), 2u);
    EXPECT_TRUE(chat_refresh_signal().try_take());

    // Refusals, each with its sentence and nothing sent to the chat service.
    chat.clear_log();
    auto vc = t.call("korvichat_link_start", {{"region", "vc"}});
    EXPECT_EQ(vc.second, json({{"kind", "invalid"}, {"message", "Sign in to KorviRP Vardel Voice in the launcher first"}}));
    // A dot in place of the underscore is enough for the id to be refused before anything is sent.
    auto bad = t.call("korvichat_link_confirm", {{"challengeId", "challenge.0123456789"}});
    EXPECT_EQ(bad.second, json({{"kind", "invalid"}, {"message", "Bad link request"}}));
    sign_in(base::Region::vc);
    portal.answer(base::Region::vc, "POST", std::string(assertion_path), ScriptedAnswer::json("{}", 429));
    auto limited = t.call("korvichat_link_start", {{"region", "vc"}});
    EXPECT_EQ(limited.second, json({{"kind", "rate_limited"}, {"message", "Too many attempts, try again later"}}));
    // Fifteen characters, against twenty in the id accepted above. The service's answer is checked
    // too, so the linking stops before the second step.
    chat.answer_json("POST", "/v1/links/challenge", {{"challenge_id", "short_id_15chrs"}});
    portal.answer(base::Region::vc, "POST", std::string(assertion_path), ScriptedAnswer::json(proof_answer(vc_proof).dump()));
    auto odd = t.call("korvichat_link_start", {{"region", "vc"}});
    EXPECT_EQ(odd.second, json({{"kind", "server"}, {"message", "The chat server sent an odd answer"}}));
    EXPECT_TRUE(chat.requests_to("/v1/links/complete").empty());
}

TEST_F(ChatSignIn, HostCallbacksReachTheSessionAndTheInterface) {
    sign_in(base::Region::en);
    ASSERT_EQ(pass(), attest_interval);
    auto host = make_chat_host(*t.app);
    // Clears requests left by the sign-in, so that the checks below see only what the host raises.
    while (chat_refresh_signal().try_take()) {
    }

    // The age of the session is counted in whole seconds and has to reach 120: 119.9 s gives 119
    // and no request, and 100 ms more gives 120.
    clock.advance(119'900ms);
    host->refresh_after_reconnect();
    EXPECT_FALSE(chat_refresh_signal().try_take()) << "119.9 s counts as 119 whole seconds";
    clock.advance(100ms);
    host->refresh_after_reconnect();
    EXPECT_TRUE(chat_refresh_signal().try_take());

    const auto generation = published().generation;
    // The session stays published under the changed status, as the token check below confirms; an
    // outdated answer to session creation would have withdrawn it.
    host->mark_client_outdated();
    EXPECT_EQ(published().status, ChatSessionStatus::outdated);
    EXPECT_EQ(published().generation, generation) << "only the status changes";
    host->mark_onboarding_required();
    EXPECT_EQ(published().status, ChatSessionStatus::onboarding);
    EXPECT_EQ(published_token(), std::string(first_token));
    EXPECT_EQ(session_events().back().payload["onboardingRequired"], true);

    // A re-sign-in for a session already replaced returns without signing in.
    // (Nothing later shows that the spawned task ended: a short window in which a sign-in would be seen.)
    host->spawn_resign_in(generation - 1);
    // Real time, not the fake clock: the task runs on the app's own threads.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(chat.requests_to("/v1/session").size(), 1u);

    host->emit_chat_state(ChatConnectionState::reconnecting);
    host->emit_chat_event(json{{"t", "MESSAGE_CREATE"}});
    // Session events are in the same list, so the two kinds are picked out by name; their order
    // and exact text are then compared together.
    std::vector<std::string> seen;
    for (const auto& e : t.events())
        if (e.event == chat_state_event || e.event == chat_event_event) seen.push_back(e.event + " " + e.text);
    EXPECT_EQ(seen, (std::vector<std::string>{R"(korvichat:state "reconnecting")", R"(korvichat:event {"t":"MESSAGE_CREATE"})"}));
    host->save_chat_status("idle");
    // Read straight after the call, so the status must be on disk when `save_chat_status` returns.
    EXPECT_EQ(korvichat_file()["status"], "idle");
}

}  // namespace
}  // namespace korvi::chat
