// The game probe against raw TCP game-server fakes on loopback: every way a server can answer, close,
// stay silent or flood gets its detail, within the probe's one limit and its buffer cap.

#include <gtest/gtest.h>

#include <future>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "base/async.hpp"
#include "base/clock.hpp"
#include "fakes/game_server_fake.hpp"
#include "netcheck/game_probe.hpp"

namespace korvi::netcheck {
namespace {

using testing::GameServerFake;
using Mode = GameServerFake::Mode;

class GameProbeTest : public ::testing::Test {
protected:
    void SetUp() override { base::set_clock(&fast_); }
    void TearDown() override {
        runtime_.stop();
        base::set_clock(nullptr);
    }

    CheckResult probe(const std::string& to, ResolveTable resolve = {}) {
        ProbeSeams seams;
        if (!to.empty()) seams.connect["play.example:30120"] = to;
        seams.resolve = std::move(resolve);
        return boost::asio::co_spawn(runtime_.io(),
                                     probe_game_server(seams, "game_en", "play.example", 30120, "play.example:30120"),
                                     boost::asio::use_future)
            .get();
    }

    base::SystemClock fast_{3.0};  // the 6 s limit passes in 2 s
    base::Runtime runtime_{2, 2};
};

TEST_F(GameProbeTest, AnswersClosesSilenceAndRefusals) {
    struct Case {
        const char* name;
        Mode mode;
        std::string reply;
        CheckOutcome outcome;
        bool has_ms;
        std::string detail;
    };
    const Case cases[] = {
        {"a game server", Mode::answer, GameServerFake::info_answer(), CheckOutcome::ok, true, ""},
        {"a 404", Mode::answer, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", CheckOutcome::failed, true,
         "HTTP/1.1 404 Not Found"},
        {"a web server", Mode::answer, "HTTP/1.1 200 OK\r\n\r\n<html>hello</html>", CheckOutcome::failed, true,
         "HTTP/1.1 200 OK"},
        {"closed at once", Mode::close, "", CheckOutcome::failed, true, "no answer"},
        {"silent", Mode::silent, "", CheckOutcome::failed, false, "timed out"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GameServerFake server(c.mode, c.reply);
        auto r = probe(server.address());
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(r.ms.has_value(), c.has_ms);
        EXPECT_EQ(r.detail, c.detail);
        EXPECT_EQ(r.id, "game_en");
        EXPECT_EQ(r.target, "play.example:30120");
    }
    auto refused = probe("127.0.0.1:" + std::to_string(testing::closed_loopback_port()));
    EXPECT_EQ(refused.detail, "connect: connection refused");
    EXPECT_FALSE(refused.ms);
    auto unknown = probe("", {{"play.example", "none"}});
    EXPECT_EQ(unknown.detail, "connect: name not found");
    auto hung = probe("", {{"play.example", "hang"}});
    EXPECT_EQ(hung.detail, "timed out") << "a lookup that never answers is bounded by the probe's limit";
}

TEST_F(GameProbeTest, AFloodIsCutAfterTheBufferCap) {
    GameServerFake server(Mode::flood);
    auto r = probe(server.address());
    EXPECT_EQ(r.outcome, CheckOutcome::failed);
    EXPECT_EQ(r.detail, "NOT A GAME");
    EXPECT_TRUE(r.ms);
    // The probe stops reading once it holds the cap; the fake could only fill the socket buffers beyond it.
    EXPECT_LT(server.flooded_bytes(), 64u * 1024 * 1024);
}

}  // namespace
}  // namespace korvi::netcheck
