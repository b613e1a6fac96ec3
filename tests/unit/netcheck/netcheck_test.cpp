// The connection check's rules without a network: the verdict table, the judging of a game server's
// answer, the probe's request bytes, and the time limits and thresholds of the name lookups on a fake
// clock.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>
#include <string>
#include <vector>

#include "base/async.hpp"
#include "base/clock.hpp"
#include "netcheck/game_probe.hpp"
#include "netcheck/netcheck.hpp"

namespace korvi::netcheck {
namespace {

using O = CheckOutcome;

// Tests the connection check in layers: the verdict drawn from a list of results, its JSON, the
// probe's request and the judging of its answer, and the timed name lookups. results_with builds
// the full list of seven checks, all ok unless a case names another outcome, so each verdict case
// states only what differs. The lookups run on a real runtime but on a fake clock, which the test
// moves on only once the check is waiting for it.
std::vector<CheckResult> results_with(std::map<std::string, O> changes) {
    std::vector<CheckResult> out;
    for (const char* id : {"dns_en", "dns_vc", "web", "ucp", "vucp", "game_en", "game_vc"}) {
        auto it = changes.find(id);
        out.push_back(CheckResult{id, "t", it == changes.end() ? O::ok : it->second, 1, ""});
    }
    return out;
}

TEST(NetcheckVerdict, FirstRuleThatHoldsWins) {
    struct Case {
        const char* verdict;
        std::map<std::string, O> changes;
    };
    // The rows follow the order in which the rules win. A failed name lookup counts against its
    // game server: game_en with dns_vc gives "game_blocked", and dns_vc alone gives
    // "game_vc_down". A failure outranks slowness, so vucp failed with game_en slow is
    // "web_only_down", and "slow" needs a list without failures.
    const Case cases[] = {
        {"offline", {{"web", O::failed}, {"ucp", O::failed}, {"vucp", O::failed}, {"dns_en", O::failed}, {"dns_vc", O::failed}}},
        {"dns", {{"dns_en", O::failed}, {"web", O::failed}, {"ucp", O::failed}}},
        {"game_blocked", {{"game_en", O::failed}, {"game_vc", O::failed}}},
        {"game_blocked", {{"game_en", O::failed}, {"dns_vc", O::failed}}},
        {"game_en_down", {{"game_en", O::failed}, {"web", O::failed}}},
        {"game_vc_down", {{"dns_vc", O::failed}}},
        {"game_vc_down", {{"game_vc", O::failed}, {"ucp", O::slow}}},
        {"web_only_down", {{"vucp", O::failed}, {"game_en", O::slow}}},
        {"slow", {{"game_vc", O::slow}}},
        {"all_ok", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.verdict);
        EXPECT_EQ(netcheck_verdict(results_with(c.changes)), c.verdict);
    }
    // A missing check counts as failed.
    auto six = results_with({});
    // Index 5 is game_en in the order results_with uses; a change to that order has to be followed
    // here.
    six.erase(six.begin() + 5);
    EXPECT_TRUE(check_failed(six, "game_en"));
    EXPECT_EQ(netcheck_verdict(six), "game_en_down");
}

TEST(NetcheckJson, MembersInDeclaredOrderWithNullMs) {
    NetCheck c;
    // A check without a time keeps its "ms" member and writes null, so a reader finds the same
    // members in each check.
    c.checks = {CheckResult{"dns_en", "h", O::failed, std::nullopt, "timed out"},
                CheckResult{"web", "w", O::slow, 2501, ""}};
    c.verdict = "dns";
    c.atMs = 1'750'000'000'000;
    EXPECT_EQ(net_check_json(c).dump(),
              R"({"checks":[{"id":"dns_en","target":"h","outcome":"failed","ms":null,"detail":"timed out"},)"
              R"({"id":"web","target":"w","outcome":"slow","ms":2501,"detail":""}],"verdict":"dns","atMs":1750000000000})");
}

TEST(GameProbe, RequestBytesAreExact) {
    // The port is part of the Host value, and the blank line at the end closes the request. The
    // User-Agent is compared too, so a new launcher version in it means a change here.
    EXPECT_EQ(game_probe_request("play.example", 30120),
              "GET /info.json HTTP/1.0\r\nHost: play.example:30120\r\nUser-Agent: DVN-Launcher/0.21.2\r\n"
              "Connection: close\r\n\r\n");
}

TEST(GameProbe, JudgesTheAnswerOfAReachedServer) {
    const std::string info = "HTTP/1.1 200 OK\r\n\r\n{\"vars\":{}}";
    struct Case {
        const char* name;
        std::string answer;
        std::uint64_t connect_ms;
        O outcome;
        std::string detail;
    };
    // A connect time of 400 ms is still ok and 401 is slow. The answer needs status 200 and the
    // quoted word "vars" somewhere after it; the bare word passes, so the body need not be a JSON
    // object. On failure the detail is the first line, ended by CRLF or a lone LF and cut to 40
    // characters: the 13 of "HTTP/1.1 200 " and 27 of the 60 W's. Each invalid byte becomes one
    // replacement character.
    const Case cases[] = {
        {"a game server", info, 400, O::ok, ""},
        {"a slow connect", info, 401, O::slow, ""},
        {"HTTP/1.0", "HTTP/1.0 200 OK\r\n\r\n\"vars\"", 5, O::ok, ""},
        {"404", "HTTP/1.1 404 Not Found\r\n\r\n{\"vars\":1}", 5, O::failed, "HTTP/1.1 404 Not Found"},
        {"200 without vars", "HTTP/1.1 200 OK\r\n\r\n{}", 5, O::failed, "HTTP/1.1 200 OK"},
        {"nothing", "", 5, O::failed, "no answer"},
        {"a long status line", "HTTP/1.1 200 " + std::string(60, 'W') + "\r\n", 5, O::failed,
         "HTTP/1.1 200 " + std::string(27, 'W')},
        {"only LF", "SSH-2.0-OpenSSH_9.2\nx", 5, O::failed, "SSH-2.0-OpenSSH_9.2"},
        {"invalid bytes", std::string("\xff\xfe hello\r\n"), 5, O::failed, "\xEF\xBF\xBD\xEF\xBF\xBD hello"},
        {"vars beyond the head", "HTTP/1.1 200 OK\r\n\r\n" + std::string(300'000, ' ') + "\"vars\"", 5, O::ok, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = judge_game_answer("game_en", "t", c.connect_ms, c.answer);
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(r.ms, std::optional<std::uint64_t>(c.connect_ms)) << "a reached server always reports its connect time";
        EXPECT_EQ(r.detail, c.detail);
    }
}

class FakeClockLookups : public ::testing::Test {
protected:
    void SetUp() override { base::set_clock(&clock_); }
    void TearDown() override {
        // The runtime stops first, so no task is still using the fake clock when it is taken away.
        runtime_.stop();
        base::set_clock(nullptr);
    }

    /// Runs check_dns with `rule` for the host, moving the fake clock on by `advance` once the check waits.
    CheckResult dns_with(const std::string& rule, std::chrono::milliseconds advance) {
        std::promise<CheckResult> done;
        auto result = done.get_future();
        ResolveTable table{{"play.example", rule}};
        // The lambda captures nothing and gets the table and promise as parameters, because a
        // coroutine keeps its parameters but not the temporary lambda object its captures would
        // live in.
        runtime_.spawn("check", [](ResolveTable t, std::promise<CheckResult> p) -> base::Task<void> {
            p.set_value(co_await check_dns(std::move(t), "dns_en", "play.example"));
        }(table, std::move(done)));
        // The check waits on the clock for its limit, and on a delayed answer too.
        const std::size_t waits = rule.find('@') != std::string::npos ? 2 : 1;
        // Moving the clock before the waits are registered would leave the check waiting for a
        // time that never comes. The loop also ends when the result is ready, so an early answer
        // cannot hang the test.
        while (clock_.pending_waits() < waits && result.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
        }
        clock_.advance(advance);
        return result.get();
    }

    // Declared before the runtime and therefore destroyed after it.
    base::FakeClock clock_;
    base::Runtime runtime_{1, 1};
};

TEST_F(FakeClockLookups, ThresholdAndLimitFollowTheCoreClock) {
    using std::chrono::milliseconds;
    struct Case {
        const char* rule;
        milliseconds advance;
        O outcome;
        std::optional<std::uint64_t> ms;
        std::string detail;
    };
    // An answer at 1500 ms is ok and one at 1501 is slow. The limit is 6000 ms: the answer due at
    // 9000 comes too late and ends like "hang", and a failed lookup reports no time.
    const Case cases[] = {
        {"127.0.0.1@1500", milliseconds(1500), O::ok, 1500, ""},
        {"127.0.0.1@1501", milliseconds(1501), O::slow, 1501, ""},
        {"none@20", milliseconds(20), O::failed, std::nullopt, "name not found"},
        {"hang", milliseconds(6000), O::failed, std::nullopt, "timed out"},
        {"127.0.0.1@9000", milliseconds(6000), O::failed, std::nullopt, "timed out"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        auto r = dns_with(c.rule, c.advance);
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(r.ms, c.ms);
        EXPECT_EQ(r.detail, c.detail);
        EXPECT_EQ(r.target, "play.example");
    }
}

TEST(ResolveRule, ReadsAddressesAndDelays) {
    EXPECT_TRUE(parse_resolve_rule("127.0.0.1"));
    EXPECT_TRUE(parse_resolve_rule("::1@5"));
    EXPECT_EQ(parse_resolve_rule("hang")->kind, ResolveRule::Kind::hang);
    EXPECT_EQ(parse_resolve_rule("none@30")->delay_ms, 30u);
    // Only literal addresses are accepted, never host names. After "@" there must be a delay made
    // of digits alone, so an empty one and "1s" are both refused.
    EXPECT_FALSE(parse_resolve_rule("example.com"));
    EXPECT_FALSE(parse_resolve_rule("127.0.0.1@"));
    EXPECT_FALSE(parse_resolve_rule("127.0.0.1@1s"));
}

}  // namespace
}  // namespace korvi::netcheck
