// The open requests on fake clocks: a ninth request pushes the oldest out with a close event, the list
// command hides what ran out, the pending-list reconciliation compares monotonic stamps, the sweeper
// closes a request 3 to 5 s after its deadline and one whose region signed out within one pass, and
// the toast with its attention, its texts and its chime.

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "approvals/approval_toast.hpp"
#include "approvals/approvals_commands.hpp"
#include "approvals/open_approvals.hpp"
#include "base/clock.hpp"
#include "fakes/fake_desktop.hpp"
#include "fakes/test_app.hpp"
#include "notify/desktop_toasts.hpp"
#include "session/session_secrets.hpp"

namespace korvi::approvals {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr std::int64_t start_ms = 1'760'000'000'000;

std::string id_of(int n) {
    std::string text = "req" + std::to_string(n);
    return text + std::string(24 - text.size(), 'x');
}

json request(int n, std::int64_t expires_at, const char* server = "en") {
    return {{"id", id_of(n)}, {"source", "game"}, {"server", server}, {"options", {11, 22, 33}}, {"expiresAt", expires_at}};
}

class OpenApprovalsTest : public ::testing::Test {
protected:
    OpenApprovalsTest() {
        base::set_clock(&clock);
        reset_open_approvals_for_tests();
        notify::forget_toasts_for_tests();
        t.start();
    }
    ~OpenApprovalsTest() override {
        t.stop();
        reset_open_approvals_for_tests();
        notify::forget_toasts_for_tests();
        base::set_clock(nullptr);
    }
    void receive(const json& data, base::Region region = base::Region::en) {
        receive_approval(*t.app, region, data, clock.unix_ms());
    }
    std::vector<std::string> closed_texts() const {
        std::vector<std::string> out;
        for (const auto& e : t.events_named("approval:closed")) out.push_back(e.text);
        return out;
    }
    static std::string closed_text(const std::string& request_id, const char* status, const char* region = "en") {
        return R"({"id":")" + request_id + R"(","region":")" + region + R"(","status":")" + status + R"("})";
    }

    base::FakeClock clock{start_ms};
    testing::FakeNotifier server;
    testing::FakeSoundPlayer sounds;
    testing::FakeWindows windows;
    testing::TestApp t{{.start = false}};
};

TEST_F(OpenApprovalsTest, NinthRequestPushesTheOldestOutAndTheListHidesWhatRanOut) {
    for (int n = 1; n <= 9; ++n) receive(request(n, start_ms + 60'000 + n * 1'000));
    EXPECT_EQ(t.events_named("approval:open").size(), 9u);
    EXPECT_EQ(closed_texts(), std::vector<std::string>{closed_text(id_of(1), "closed")}) << "the interface forgets it too";
    auto listed = approval_list();
    ASSERT_EQ(listed.size(), 8u);
    EXPECT_EQ(listed[0]["id"], id_of(2));
    EXPECT_FALSE(find_open_approval(base::Region::en, id_of(1)));

    // A request already past its deadline never enters; one repeated is ignored.
    receive(request(10, start_ms - 600'000));
    receive(request(9, start_ms + 69'000));
    EXPECT_EQ(t.events_named("approval:open").size(), 9u);
    EXPECT_EQ(server.shown().size(), 9u) << "one toast per request";

    // The list keeps showing a request until 3 s past its deadline (request 2's deadline is +62 s).
    clock.set_unix_ms(start_ms + 62'000 + 2'999);
    EXPECT_EQ(approval_list().size(), 8u);
    clock.set_unix_ms(start_ms + 62'000 + 3'000);
    EXPECT_EQ(approval_list().size(), 7u);
}

TEST_F(OpenApprovalsTest, ReconciliationComparesMonotonicStamps) {
    std::vector<ApprovalRequest> list;
    auto read = [&](int n, const char* code = "en") {
        return *parse_approval_request(request(n, start_ms + 60'000, code),
                                       std::string(code) == "en" ? base::Region::en : base::Region::bs,
                                       clock.unix_ms());
    };
    list.push_back(read(1));  // before the fetch, not listed: goes
    list.push_back(read(2));  // before the fetch, listed: stays
    list.push_back(read(3, "bs"));
    clock.advance(10ms);
    const auto start = clock.monotonic_now();
    // The wall clock steps back a minute while the fetch runs; the stream's request 4 stays all the same.
    clock.set_unix_ms(start_ms - 60'000);
    clock.advance(10ms);
    list.push_back(read(4));
    auto changed = reconcile_open_approvals(list, base::Region::en, start, {read(2), read(5)});
    EXPECT_EQ(changed.removed, std::vector<std::string>{id_of(1)});
    ASSERT_EQ(changed.added.size(), 1u);
    EXPECT_EQ(changed.added[0].id, id_of(5)) << "request 2 was already open";
    std::vector<std::string> ids;
    for (const auto& r : list) ids.push_back(r.id);
    EXPECT_EQ(ids, (std::vector<std::string>{id_of(2), id_of(3), id_of(4), id_of(5)}));

    json body = {{"approvals", json::array()}};
    for (int n = 1; n <= 10; ++n) body["approvals"].push_back(request(n, start_ms + 60'000));
    body["approvals"][0]["options"] = {1, 2, 3};
    EXPECT_EQ(parse_pending_approvals(body, base::Region::en, start_ms).size(), 7u) << "the first eight, less one unreadable";
    EXPECT_TRUE(parse_pending_approvals(json::array(), base::Region::en, start_ms).empty());
    EXPECT_TRUE(parse_pending_approvals({{"approvals", "none"}}, base::Region::en, start_ms).empty());
}

TEST_F(OpenApprovalsTest, SweeperExpiresThreeToFiveSecondsLateAndClosesSignedOutRegions) {
    ASSERT_TRUE(session::store_session_token(base::Region::en, "sweeper_token_0123456789"));
    receive(request(1, start_ms + 9'000));  // deadline: start + 9 s
    spawn_approval_sweeper(*t.app);
    ASSERT_TRUE(clock.await_waits_begun(0, 5s));
    auto pass = [&] {
        const auto begun = clock.waits_begun();
        clock.advance(2'000ms);
        ASSERT_TRUE(clock.await_waits_begun(begun, 5s));
    };
    for (int i = 0; i < 5; ++i) pass();  // start + 10 s: 1 s past the deadline
    EXPECT_TRUE(closed_texts().empty());
    pass();  // start + 12 s: 3 s past
    EXPECT_EQ(closed_texts(), std::vector<std::string>{closed_text(id_of(1), "expired")});

    receive(request(2, clock.unix_ms() + 120'000));
    receive(request(3, clock.unix_ms() + 120'000, "bs"), base::Region::bs);
    pass();
    EXPECT_EQ(closed_texts().size(), 2u) << "bs has no session: its request goes at the first pass";
    EXPECT_EQ(closed_texts().back(), closed_text(id_of(3), "closed", "bs"));
    session::forget_session_token(base::Region::en);
    pass();
    EXPECT_EQ(closed_texts().back(), closed_text(id_of(2), "closed"));
    EXPECT_TRUE(approval_list().empty());
}

TEST_F(OpenApprovalsTest, ToastTextsAttentionAndChime) {
    json v = request(1, start_ms + 60'000);
    v["id"] = "abcdefghijklmnopqrstuvwx";
    v["browser"] = "Chrome";
    v["location"] = "Sarajevo";
    v["ip"] = "203.0.113.9";
    auto r = parse_approval_request(v, base::Region::bs, start_ms);
    ASSERT_FALSE(r) << "an en request on the bs stream";
    v["server"] = "bs";
    r = parse_approval_request(v, base::Region::bs, start_ms);
    ASSERT_TRUE(r);
    auto en = approval_toast(*r, prefs::Language::en);
    EXPECT_EQ(en.tag, "dvnaabcdefghijkl");
    EXPECT_EQ(en.title, "Sign-in request");
    EXPECT_EQ(en.body, "In-game sign-in \u00B7 Chrome \u00B7 Sarajevo. Approve or deny it in the Korvi launcher.");
    EXPECT_EQ(en.attribution, "KorviRP Vardel");
    r->in_game = false;
    r->browser.reset();
    auto bs = approval_toast(*r, prefs::Language::bs);
    EXPECT_EQ(bs.title, "Zahtjev za prijavu");
    EXPECT_EQ(bs.body, "Prijava na kontrolnu ploču \u00B7 Sarajevo. Odobri ili odbij u Korvi launcheru.");

    // With the launcher in front only the window comes up; otherwise the toast and the chime, no chime
    // while the player is busy.
    auto active = [](std::int64_t pid, bool fullscreen) {
        platform::ActiveWindow w;
        w.id = 1;
        w.pid = pid;
        w.fullscreen = fullscreen;
        return w;
    };
    windows.set({}, active(::getpid(), false));
    show_approval_toast(*t.app, *r);
    EXPECT_TRUE(server.shown().empty());
    EXPECT_EQ(sounds.plays(), 0);
    windows.set({}, active(1, false));
    show_approval_toast(*t.app, *r);
    ASSERT_EQ(server.shown().size(), 1u);
    EXPECT_EQ(server.shown()[0].notice.summary, "Sign-in request");
    EXPECT_EQ(server.shown()[0].notice.app_name, "KorviRP Vardel");
    EXPECT_EQ(sounds.plays(), 1);
    windows.set({}, active(1, true));
    show_approval_toast(*t.app, *r);
    EXPECT_EQ(server.shown().size(), 2u);
    EXPECT_EQ(sounds.plays(), 1);
}

}  // namespace
}  // namespace korvi::approvals
