// Answering sign-in requests against the loopback stand-in of the account portals, through the
// dispatcher as the interface calls it, with a scriptable verifier in place of the system's: every
// refused argument with its sentence and nothing sent, every row of the availability and outcome
// tables through approval_decide and approval_hello_set, the backend's answers, a request past its
// deadline, and a command dropped while its prompt is open.

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "approvals/open_approvals.hpp"
#include "base/clock.hpp"
#include "fakes/fake_desktop.hpp"
#include "fakes/fake_user_verifier.hpp"
#include "fakes/portal_stand_in.hpp"
#include "fakes/test_support.hpp"
#include "fakes/test_app.hpp"
#include "http/http_client.hpp"
#include "notify/desktop_toasts.hpp"
#include "prefs/prefs_store.hpp"
#include "session/session_secrets.hpp"

namespace korvi::approvals {
namespace {

using nlohmann::json;
using platform::HelloAvailability;
using platform::HelloOutcome;
using namespace std::chrono_literals;

constexpr const char* token = "approvals_token_0123456789";
// Exactly 24 letters and digits. The refusal rows depend on that length when they cut or replace
// characters.
const std::string rid = "A1b2C3d4E5f6G7h8I9j0K1l2";
const std::string decide = "/api/launcher/approvals/" + rid + "/decide";

class ApprovalsPortal : public ::testing::Test {
protected:
    // The seams and the fake clock go in before t.start(), so the app's threads do not begin with
    // the real network or the real time. The token is stored once the app runs. It is checked with
    // EXPECT because gtest's fatal assertions cannot be used in a constructor.
    ApprovalsPortal() {
        http::TestSeams seams;
        seams.connect = portal.server().connect_map();
        seams.extra_ca_file = portal.server().ca_file().string();
        http::http_client().set_test_seams(seams);
        base::set_clock(&clock);
        reset_open_approvals_for_tests();
        notify::forget_toasts_for_tests();
        t.start();
        EXPECT_TRUE(session::store_session_token(base::Region::en, token));
    }
    // The app stops first, while the clock and the seams it may still be using are in place. The
    // clock pointer is then cleared because it points at a member of this fixture, which is about
    // to be destroyed.
    ~ApprovalsPortal() override {
        t.stop();
        reset_open_approvals_for_tests();
        notify::forget_toasts_for_tests();
        base::set_clock(nullptr);
        http::http_client().set_test_seams(std::nullopt);
    }

    // The deadline is counted from the fake clock's present time, and the same time is passed as
    // the moment of arrival, so the two clocks do not differ. Calling it again with the request
    // still open is allowed; the assertion then shows that a request with this id is open, not
    // that it is a new one.
    void open_request(std::uint64_t expires_in = 120'000) {
        const json data = {{"id", rid}, {"source", "ucp"}, {"server", "en"}, {"options", {17, 42, 88}},
                           {"expiresAt", clock.unix_ms() + static_cast<std::int64_t>(expires_in)}};
        receive_approval(*t.app, base::Region::en, data, clock.unix_ms());
        ASSERT_TRUE(find_open_approval(base::Region::en, rid));
    }
    // The number is a json value so that a test can pick another one of 17, 42 and 88.
    std::pair<bool, json> approve(json number = 42) {
        return t.call("approval_decide", {{"region", "en"}, {"id", rid}, {"decision", "approve"}, {"number", number}});
    }
    // Only the decide path counts here; tests that mean no traffic at all look at
    // portal.requests(). A body that is not JSON becomes a discarded value instead of throwing, so
    // it fails the comparison.
    std::vector<json> sent() const {
        std::vector<json> out;
        for (const auto& r : portal.requests_to(decide)) out.push_back(json::parse(r.body, nullptr, false));
        return out;
    }
    static json error(const char* kind, const std::string& message) { return {{"kind", kind}, {"message", message}}; }
    // The ok in this object is the backend's verdict, not the command's. A command can succeed and
    // still carry ok false, as an expired request does: the pair is true and the answer says
    // false.
    static json answer(bool ok, const char* status, const char* check) {
        return {{"ok", ok}, {"status", status}, {"localCheck", check}};
    }

    testing::PortalStandIn portal;
    base::FakeClock clock;
    testing::FakeNotifier server;
    testing::FakeSoundPlayer sounds;
    testing::FakeWindows windows;
    testing::FakeUserVerifier verifier;
    // The start is held back so that the constructor can install the seams and the clock first.
    testing::TestApp t{{.workers = 2, .blocking = 4, .start = false}};
};

TEST_F(ApprovalsPortal, RefusedArgumentsSendNothing) {
    open_request();
    struct Row {
        const char* name;
        json args;
        json failure;
    };
    // Dropping the first character of rid leaves 23, while dropping it and adding a dash gives 24
    // again, so the second row is refused for the character and not for the length. Likewise 9 and
    // 100 lie just outside the two-digit numbers, while 43 is a two-digit number that was not
    // offered and so gets a different sentence. The 24 letters z are well formed and fail only
    // because no such request is open.
    const Row rows[] = {
        {"id too short", {{"id", rid.substr(1)}, {"decision", "approve"}, {"number", 42}}, error("invalid", "Unknown sign-in request")},
        {"id with a dash", {{"id", rid.substr(1) + "-"}, {"decision", "deny"}}, error("invalid", "Unknown sign-in request")},
        {"another decision", {{"id", rid}, {"decision", "Approve"}, {"number", 42}}, error("invalid", "Approve or deny")},
        {"approve not me", {{"id", rid}, {"decision", "approve"}, {"number", 42}, {"notMe", true}},
         error("invalid", "An approval cannot also be marked as not you")},
        {"no number", {{"id", rid}, {"decision", "approve"}}, error("invalid", "Pick the number shown on the sign-in screen")},
        {"number 9", {{"id", rid}, {"decision", "approve"}, {"number", 9}}, error("invalid", "Pick the number shown on the sign-in screen")},
        {"number 100", {{"id", rid}, {"decision", "approve"}, {"number", 100}}, error("invalid", "Pick the number shown on the sign-in screen")},
        {"not among the three", {{"id", rid}, {"decision", "approve"}, {"number", 43}}, error("invalid", "Pick one of the three numbers")},
        {"not open", {{"id", std::string(24, 'z')}, {"decision", "deny"}}, error("not_found", "That sign-in request is no longer open")},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        json args = r.args;
        args["region"] = "en";
        auto [ok, got] = t.call("approval_decide", args);
        EXPECT_FALSE(ok);
        EXPECT_EQ(got, r.failure);
    }
    // This case stays out of the table because its failure is a bare string rather than an object
    // with kind and message, and its wording is not fixed here.
    auto [ok, got] = t.call("approval_decide", {{"region", "en"}, {"id", rid}, {"decision", "approve"}, {"number", 4.5}});
    EXPECT_FALSE(ok);
    EXPECT_TRUE(got.is_string()) << "a fractional number is the channel's argument failure: " << got;
    // The log was never cleared, so this one check covers the table and the fractional number, on
    // any path.
    EXPECT_TRUE(portal.requests().empty());
    EXPECT_TRUE(find_open_approval(base::Region::en, rid));
}

TEST_F(ApprovalsPortal, LocalCheckTable) {
    // The scripted reply has no localCheck, so the one in the expected answers is added on the
    // launcher's side.
    portal.answer_json("POST", decide, {{"ok", true}, {"status", "approved"}});
    struct Row {
        const char* name;
        HelloAvailability availability;
        HelloOutcome outcome;
        bool prompted;
        json result;  // the answer, or the failure when `sent` is false
        // Also the expected success of the command: in this table a decision is sent exactly when
        // the command succeeds.
        bool sent;
    };
    // A prompt that finds no device still lets the approval through, marked "unavailable", whereas
    // a cancelled, busy or unconfirmed one stops it. The last two rows set the outcome to verified
    // although no prompt may appear; were it consulted, the check would read "hello" and the row
    // would fail.
    const Row rows[] = {
        {"verified", HelloAvailability::available, HelloOutcome::verified, true, answer(true, "approved", "hello"), true},
        {"device vanished", HelloAvailability::available, HelloOutcome::unavailable, true, answer(true, "approved", "unavailable"), true},
        {"cancelled", HelloAvailability::available, HelloOutcome::cancelled, true,
         error("forbidden", "Windows Hello was cancelled, so nothing was approved"), false},
        {"busy", HelloAvailability::available, HelloOutcome::busy, true, error("forbidden", "Windows Hello is busy. Try again in a moment"), false},
        {"not confirmed", HelloAvailability::available, HelloOutcome::not_confirmed, true,
         error("forbidden", "Windows Hello did not confirm it was you, so nothing was approved"), false},
        {"not set up", HelloAvailability::not_configured, HelloOutcome::verified, false, answer(true, "approved", "unavailable"), true},
        {"no device", HelloAvailability::unavailable, HelloOutcome::verified, false, answer(true, "approved", "unavailable"), true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The portal's log starts afresh for each row so that one sent body means this row's body.
        // The verifier's prompts are not cleared, hence the difference taken below.
        portal.clear_log();
        open_request();
        verifier.set(r.availability, r.outcome);
        const auto prompts = verifier.prompts().size();
        auto [ok, got] = approve();
        EXPECT_EQ(ok, r.sent);
        EXPECT_EQ(got, r.result);
        EXPECT_EQ(verifier.prompts().size(), prompts + (r.prompted ? 1 : 0));
        if (r.sent) {
            ASSERT_EQ(sent().size(), 1u);
            EXPECT_EQ(sent()[0], (json{{"decision", "approve"}, {"localCheck", r.result["localCheck"]}, {"number", 42}}));
            EXPECT_FALSE(find_open_approval(base::Region::en, rid));
        } else {
            EXPECT_TRUE(sent().empty());
            EXPECT_TRUE(find_open_approval(base::Region::en, rid)) << "a refused prompt leaves the request open";
        }
    }
    EXPECT_EQ(verifier.prompts().front(), "Confirm it is you approving this sign-in");

    // With the switch off nothing is checked; a denial never is.
    auto off = t.call("approval_hello_set", {{"enabled", false}});
    ASSERT_TRUE(off.first) << off.second;
    // This has to come after the switch is off. The last row left no device available, so
    // switching off asked nothing; with a cancelled prompt already set, the switch itself would
    // have been refused. From here on, a check that still ran would fail the approval.
    verifier.set(HelloAvailability::available, HelloOutcome::cancelled);
    // Counted after the switching, so that a check made by the switch itself is not held against
    // the two decisions.
    const int checks = verifier.availability_checks();
    portal.clear_log();
    open_request();
    EXPECT_EQ(approve(), std::make_pair(true, answer(true, "approved", "none")));
    open_request();
    // A denial ignores the number, even 5, which an approval would refuse, and leaves it out of
    // the body. A null notMe is sent as false. The status "approved" is simply the scripted reply
    // handed through.
    auto [ok, got] = t.call("approval_decide", {{"region", "en"}, {"id", rid}, {"decision", "deny"}, {"number", 5}, {"notMe", nullptr}});
    EXPECT_TRUE(ok);
    EXPECT_EQ(got, answer(true, "approved", "none"));
    ASSERT_EQ(sent().size(), 2u);
    EXPECT_EQ(sent()[1], (json{{"decision", "deny"}, {"localCheck", "none"}, {"notMe", false}}));
    EXPECT_EQ(verifier.availability_checks(), checks);
}

TEST_F(ApprovalsPortal, BackendAnswers) {
    // With no device there is no prompt, so the rows differ only in the backend's reply and the
    // check always reads "unavailable".
    verifier.set(HelloAvailability::unavailable, HelloOutcome::unavailable);
    struct Row {
        const char* name;
        testing::ScriptedAnswer reply;
        bool ok;
        json result;
        bool closes;
        // Null where the request stays open; it is read only when closes is true.
        const char* closed_status;
    };
    // 404 and 410 count as answers: the command succeeds, ok is false and the request closes. 500
    // and 429 are failures of the command and leave it open for another try. A reply without a
    // readable status closes as "closed", and ok needs a JSON true, so the text "true" gives false
    // while its status is still used.
    const Row rows[] = {
        {"201 counts as success", testing::ScriptedAnswer::json(R"({"ok":true,"status":"used"})", 201), true,
         answer(true, "used", "unavailable"), true, "used"},
        {"ok as a text is not ok", testing::ScriptedAnswer::json(R"({"ok":"true","status":"approved"})"), true,
         answer(false, "approved", "unavailable"), true, "approved"},
        {"not JSON", testing::ScriptedAnswer::json("<html>", 200), true, answer(false, "closed", "unavailable"), true, "closed"},
        {"404 with a status", testing::ScriptedAnswer::json(R"({"status":"expired"})", 404), true,
         answer(false, "expired", "unavailable"), true, "expired"},
        {"410 without one", testing::ScriptedAnswer::json("", 410), true, answer(false, "closed", "unavailable"), true, "closed"},
        {"500", testing::ScriptedAnswer::json(R"({"error":"Backend down"})", 500), false,
         {{"kind", "server"}, {"message", "Backend down"}, {"status", 500}}, false, nullptr},
        {"429", testing::ScriptedAnswer::json("", 429), false,
         {{"kind", "rate_limited"}, {"message", "Too many requests, wait a moment and try again"}, {"status", 429}}, false, nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        portal.answer("POST", decide, r.reply);
        open_request();
        const auto closed_before = t.events_named("approval:closed").size();
        auto [ok, got] = approve(17);
        EXPECT_EQ(ok, r.ok);
        EXPECT_EQ(got, r.result);
        EXPECT_EQ(!find_open_approval(base::Region::en, rid), r.closes);
        if (r.closes) {
            auto closed = t.events_named("approval:closed");
            ASSERT_EQ(closed.size(), closed_before + 1);
            EXPECT_EQ(closed.back().payload["status"], r.closed_status);
        }
        // Rows that failed left the request open, so it is closed by hand before the next one. The
        // next row counts its closed events after this point, so an event from here does not
        // disturb it.
        close_approval(*t.app, base::Region::en, rid, "closed");
    }

    // 401: the session ends; the request waits for the sweeper.
    portal.reject_token("POST", decide);
    open_request();
    EXPECT_EQ(approve(88), std::make_pair(false, json{{"kind", "session_expired"}, {"message", "Your launcher sign-in has ended. Sign in again"}}));
    EXPECT_EQ(t.events_named("session:expired").size(), 1u);
    EXPECT_FALSE(session::session_token(base::Region::en));
    EXPECT_TRUE(find_open_approval(base::Region::en, rid));
    // The first attempt did reach the portal, so its entry goes. The second finds no stored token
    // and fails before sending, with a different sentence.
    portal.clear_log();
    EXPECT_EQ(approve(88), std::make_pair(false, json{{"kind", "session_expired"}, {"message", "Not signed in"}}));
    EXPECT_TRUE(portal.requests().empty());
}

TEST_F(ApprovalsPortal, PastTheDeadlineNothingIsSent) {
    portal.answer_json("POST", decide, {{"ok", true}, {"status", "approved"}});
    open_request(30'000);
    // The cut-off is the deadline plus 3 s: with 30 000 ms to run, an answer at 32 999 ms goes out
    // and one at 33 000 ms does not.
    clock.advance(30'000ms + 2'999ms);
    EXPECT_EQ(approve().first, true) << "an answer before deadline + 3 s still goes out";
    EXPECT_EQ(sent().size(), 1u);
    // The deadline is taken from the clock as already advanced, so this request has its full 30 s
    // again.
    open_request(30'000);
    clock.advance(33'000ms);
    // The command itself succeeds and reports the expiry; the check is "none" and the count of
    // sent bodies stays at 1.
    EXPECT_EQ(approve(), std::make_pair(true, answer(false, "expired", "none")));
    EXPECT_EQ(sent().size(), 1u);
    EXPECT_FALSE(find_open_approval(base::Region::en, rid));
    EXPECT_EQ(t.events_named("approval:closed").back().payload["status"], "expired");
}

TEST_F(ApprovalsPortal, TheSwitchAndItsPrompt) {
    // Despite its name this switches the check off; on() switches it back.
    auto hello = [&] { return t.call("approval_hello_set", {{"enabled", false}}); };
    auto on = [&] { ASSERT_TRUE(t.call("approval_hello_set", {{"enabled", true}}).first); };
    for (auto [availability, text] : {std::pair{HelloAvailability::available, "available"},
                                      std::pair{HelloAvailability::not_configured, "not_configured"},
                                      std::pair{HelloAvailability::unavailable, "unavailable"}}) {
        verifier.set(availability, HelloOutcome::verified);
        EXPECT_EQ(t.call("approval_hello_status", json::object()), std::make_pair(true, json(text)));
    }

    // Switching on never asks; switching off asks only while a prompt is available.
    verifier.set(HelloAvailability::available, HelloOutcome::cancelled);
    // The outcome is set to cancelled, so a prompt here would show up as a refusal as well as in
    // the prompt list.
    on();
    EXPECT_TRUE(verifier.prompts().empty());
    EXPECT_EQ(hello(), std::make_pair(false, error("forbidden", "Windows Hello was cancelled, so nothing was approved")));
    EXPECT_TRUE(prefs::prefs_snapshot(*t.app).approvalsHello);
    ASSERT_EQ(verifier.prompts().size(), 1u);
    EXPECT_EQ(verifier.prompts()[0], "Confirm you want to stop asking for Windows Hello when approving sign-ins");
    // A device that vanishes during the prompt does not block the switch, just as it does not
    // block an approval. Switching on again after each round makes the next one a real change.
    for (auto outcome : {HelloOutcome::verified, HelloOutcome::unavailable}) {
        verifier.set(HelloAvailability::available, outcome);
        auto [ok, got] = hello();
        EXPECT_TRUE(ok);
        EXPECT_EQ(got["approvalsHello"], false);
        on();
    }
    // The cancelled outcome would refuse the switch if a prompt were shown.
    verifier.set(HelloAvailability::not_configured, HelloOutcome::cancelled);
    const auto prompts = verifier.prompts().size();
    EXPECT_TRUE(hello().first);
    EXPECT_TRUE(hello().first) << "off while already off";
    EXPECT_EQ(verifier.prompts().size(), prompts);
    // Read from the file, so the switch is proved saved and not merely changed in memory.
    EXPECT_EQ(json::parse(t.read_file("prefs.json"))["prefs"]["approvalsHello"], false);

    // A save made while the prompt is open is kept: the switch is saved on the record after it.
    on();
    verifier.set(HelloAvailability::available, HelloOutcome::verified);
    verifier.hold();
    std::pair<bool, json> result;
    // The call blocks until the prompt ends, so it needs its own thread while this one saves and
    // then releases the prompt.
    std::thread waiting([&] { result = hello(); });
    ASSERT_TRUE(verifier.wait_for_prompts(prompts + 1, 60s));
    // This whole record still has approvalsHello true. The false at the end must therefore come
    // from the switch's save after the release, and "bs" survives only if that save starts from
    // the current record.
    auto prefs = prefs::prefs_json(prefs::prefs_snapshot(*t.app));
    prefs["language"] = "bs";
    ASSERT_TRUE(t.call("set_prefs", {{"prefs", prefs}}).first);
    verifier.release();
    waiting.join();
    ASSERT_TRUE(result.first) << result.second;
    EXPECT_EQ(result.second["language"], "bs");
    EXPECT_EQ(result.second["approvalsHello"], false);
    EXPECT_EQ(prefs::prefs_snapshot(*t.app).language, prefs::Language::bs);
}

TEST_F(ApprovalsPortal, DroppedWhileThePromptIsOpen) {
    portal.answer_json("POST", decide, {{"ok", true}, {"status", "approved"}});
    // Verified, so a command that carried on after the release would send its decision and be seen
    // in the log.
    verifier.set(HelloAvailability::available, HelloOutcome::verified);
    verifier.hold();
    open_request();
    // Invoked directly because t.call waits for the reply, and this command is not meant to
    // finish.
    t.app->dispatcher().invoke(*t.app, "approval_decide",
                               {{"region", "en"}, {"id", rid}, {"decision", "approve"}, {"number", 42}},
                               [](bool, std::string) {}, "main");
    ASSERT_TRUE(verifier.wait_for_prompts(1, 60s));
    // The launcher goes while the prompt is open; the prompt ends later on its own, once the task
    // threads have stopped (the pool's threads, the prompt's among them, are joined after them).
    std::thread later([&] {
        // The release needs another thread: t.stop() joins the pool thread that holds the prompt,
        // so a release placed after it would never be reached.
        korvi::testing::wait_for([&] { return t.runtime.io().stopped(); });
        verifier.release();
    });
    t.stop();
    later.join();
    EXPECT_TRUE(portal.requests().empty());
    EXPECT_TRUE(find_open_approval(base::Region::en, rid));
}

}  // namespace
}  // namespace korvi::approvals
