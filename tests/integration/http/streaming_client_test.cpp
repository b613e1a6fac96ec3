// The streaming client against the loopback stand-in: bodies arrive chunk by chunk, a trickle of
// chunks is read to its end, a silence longer than the read time-out fails the read, redirects come
// back as they are, and every caller shares the one client.

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "base/async.hpp"
#include "base/clock.hpp"
#include "config/app_config.hpp"
#include "fakes/https_server.hpp"
#include "http/http_texts.hpp"
#include "http/streaming_client.hpp"

namespace korvi::http {
namespace {

using testing::HttpsServer;
using testing::ScriptedAnswer;
using namespace std::chrono_literals;

std::string files_url(std::string_view path) {
    return "https://" + std::string(config::hosts::files) + std::string(path);
}

struct Read {
    std::uint16_t status = 0;
    std::vector<std::string> chunks;
    std::optional<base::Error> error;
    std::string location;
};

class StreamingClientTest : public ::testing::Test {
protected:
    void SetUp() override { seams(65s); }
    void TearDown() override { streaming_http_client().set_test_seams(std::nullopt); }

    void seams(std::chrono::milliseconds read_timeout) {
        streaming_http_client().set_test_seams(
            StreamTestSeams{server_.connect_map(), server_.ca_file().string(), read_timeout});
    }

    /// Reads the whole body; `after_chunk` runs on the read's thread after each chunk arrived.
    static base::Task<Read> fetch(std::string url, std::function<void(const Read&)> after_chunk = {}) {
        Read out;
        auto u = check_fetch_url(url);
        if (!u) {
            out.error = u.error();
            co_return out;
        }
        auto opened = co_await streaming_http_client().open(Request("GET", std::move(*u)));
        if (!opened) {
            out.error = opened.error();
            co_return out;
        }
        auto body = std::move(*opened);
        out.status = body->status();
        out.location = std::string(body->header("location").value_or(""));
        for (;;) {
            auto chunk = co_await body->next_chunk();
            if (!chunk) {
                out.error = chunk.error();
                co_return out;
            }
            if (!*chunk) co_return out;
            out.chunks.push_back(std::move(**chunk));
            if (after_chunk) after_chunk(out);
        }
    }

    Read run(std::string url, std::function<void(const Read&)> after_chunk = {}) {
        return boost::asio::co_spawn(runtime_.io(), fetch(std::move(url), std::move(after_chunk)), boost::asio::use_future)
            .get();
    }

    static std::string joined(const Read& r) {
        std::string all;
        for (const auto& c : r.chunks) all += c;
        return all;
    }

    HttpsServer server_{HttpsServer::Options{{std::string(config::hosts::files)}}};
    base::Runtime runtime_{2, 2};
};

TEST_F(StreamingClientTest, BodyArrivesInChunksWithTheSharedUserAgent) {
    std::string body(3u << 20, '\0');
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7);
    server_.route("GET", "/mods/objects/big.rpf", ScriptedAnswer{200, {}, body});
    const Read r = run(files_url("/mods/objects/big.rpf"));
    ASSERT_FALSE(r.error) << r.error->message;
    EXPECT_EQ(r.status, 200);
    EXPECT_GT(r.chunks.size(), 1u) << "a large body is never handed over whole";
    EXPECT_EQ(joined(r), body);
    const auto log = server_.requests_to("/mods/objects/big.rpf");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].headers.at("user-agent"), user_agent_text());
}

TEST_F(StreamingClientTest, SlowTrickleIsReadToTheEndAndASilenceFailsTheRead) {
    // The read time-out counts on the process clock, here a fake one that moves only as the test says:
    // the silences are the ones the test makes, however long a busy machine takes to connect or to
    // pass a piece on.
    base::FakeClock clock;
    base::set_clock(&clock);
    struct RealClockAgain {
        ~RealClockAgain() { base::set_clock(nullptr); }
    } real_clock_again;
    seams(1500ms);

    // A read time-out of 1.5 s: eight pieces, each after a silence of 1 s, keep the transfer alive for 8 s.
    // The stand-in sends a piece only once the clock has moved on after the one before it, so no
    // silence grows longer however late the test or the transfer thread runs.
    auto pieces_sent = std::make_shared<std::atomic<std::size_t>>(1);
    std::vector<ScriptedAnswer::Piece> trickle;
    for (std::size_t i = 0; i < 8; ++i) trickle.push_back({3, 0ms, [pieces_sent, i] { return pieces_sent->load() <= i; }});
    ScriptedAnswer slow{200, {}, std::string(24, 'x')};
    slow.pieces = trickle;
    server_.route("GET", "/mods/objects/trickle.rpf", slow);
    const Read ok = run(files_url("/mods/objects/trickle.rpf"), [&](const Read& r) {
        const std::size_t whole = joined(r).size() / 3;
        if (whole == pieces_sent->load()) {
            clock.advance(1s);
            pieces_sent->store(whole + 1);
        }
    });
    ASSERT_FALSE(ok.error) << ok.error->message;
    EXPECT_EQ(joined(ok), std::string(24, 'x'));

    // After 5 bytes the rest is held back until the read has failed, and 2 s of silence pass.
    // (Shared with the stand-in, which may look at it once more after this test has ended.)
    auto hold = std::make_shared<std::atomic<bool>>(true);
    ScriptedAnswer stalled{200, {}, std::string(20, 'y')};
    stalled.pieces = {{5, 0ms}, {15, 0ms, [hold] { return hold->load(); }}};
    server_.route("GET", "/mods/objects/stall.rpf", stalled);
    const Read failed = run(files_url("/mods/objects/stall.rpf"), [&](const Read& r) {
        if (joined(r).size() == 5) clock.advance(2s);
    });
    *hold = false;
    ASSERT_TRUE(failed.error);
    EXPECT_EQ(failed.error->kind, base::ErrorKind::offline);
    EXPECT_EQ(failed.error->message, texts::timed_out);
    EXPECT_EQ(joined(failed), std::string(5, 'y')) << "what arrived before the silence was delivered";
}

TEST_F(StreamingClientTest, RedirectComesBackAsItCame) {
    server_.route("GET", "/mods/objects/moved.rpf",
                  ScriptedAnswer{301, {{"Location", files_url("/mods/objects/elsewhere.rpf")}}, ""});
    const Read r = run(files_url("/mods/objects/moved.rpf"));
    ASSERT_FALSE(r.error) << r.error->message;
    EXPECT_EQ(r.status, 301);
    EXPECT_EQ(r.location, files_url("/mods/objects/elsewhere.rpf"));
    EXPECT_TRUE(server_.requests_to("/mods/objects/elsewhere.rpf").empty());
}

TEST_F(StreamingClientTest, UnreachableHostIsATransportFailure) {
    // Port 1 on the loopback: nothing listens, so the connection is refused at once.
    const std::map<std::string, std::string> map{{std::string(config::hosts::files) + ":443", "127.0.0.1:1"}};
    streaming_http_client().set_test_seams(StreamTestSeams{map, server_.ca_file().string()});
    const Read r = run(files_url("/mods/objects/x.rpf"));
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->kind, base::ErrorKind::offline);
}

TEST(StreamingClient, ConcurrentFirstCallersShareOneClient) {
    std::vector<std::future<StreamingClient*>> calls;
    for (int i = 0; i < 8; ++i)
        calls.push_back(std::async(std::launch::async, [] { return &streaming_http_client(); }));
    StreamingClient* first = calls[0].get();
    for (std::size_t i = 1; i < calls.size(); ++i) EXPECT_EQ(calls[i].get(), first);
}

}  // namespace
}  // namespace korvi::http
