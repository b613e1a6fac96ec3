// The shared HTTPS client against the loopback stand-in: real TLS with a generated CA, the connect map
// test seam, and the stand-in's request log as the judge of what reached the network.

#include <atomic>
#include <future>
#include <memory>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "config/app_config.hpp"
#include "base/async.hpp"
#include "fakes/https_server.hpp"
#include "http/http_client.hpp"
#include "http/http_texts.hpp"

namespace korvi::http {
namespace {

using testing::HttpsServer;
using testing::ScriptedAnswer;
using namespace std::chrono_literals;

std::string portal(std::string_view path) { return "https://" + std::string(config::hosts::portal_en) + std::string(path); }

class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override { use_server(server_, 20s); }
    void TearDown() override { http_client().set_test_seams(std::nullopt); }

    static void use_server(const HttpsServer& s, std::chrono::milliseconds total) {
        TestSeams seams;
        seams.connect = s.connect_map();
        seams.extra_ca_file = s.ca_file().string();
        seams.total_timeout = total;
        http_client().set_test_seams(seams);
    }

    static base::Result<Response> get(std::string_view url) {
        auto u = check_fetch_url(url);
        if (!u) return u.error();
        return http_client().send_blocking(Request("GET", std::move(*u)));
    }

    HttpsServer server_;
};

TEST_F(HttpClientTest, SendsUserAgentHeadersBearerAndBody) {
    server_.route("POST", "/api/launcher/login", ScriptedAnswer::json(R"({"ok":true})"));
    auto u = check_fetch_url(portal("/api/launcher/login"));
    ASSERT_TRUE(u);
    Request req("POST", std::move(*u));
    req.headers.push_back({"Content-Type", "application/json"});
    req.bearer = base::SecretBuffer("tok_0123456789abcdef");
    req.body = R"({"a":1})";
    auto r = http_client().send_blocking(req);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, R"({"ok":true})");
    EXPECT_EQ(r->header("content-type").value_or(""), "application/json");

    auto log = server_.requests_to("/api/launcher/login");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].headers["user-agent"], "DVN-Launcher/0.21.2 (linux)");
    EXPECT_EQ(log[0].headers["authorization"], "Bearer tok_0123456789abcdef");
    EXPECT_EQ(log[0].headers["content-type"], "application/json");
    EXPECT_EQ(log[0].host, config::hosts::portal_en);
    EXPECT_EQ(log[0].body, R"({"a":1})");
}

TEST_F(HttpClientTest, RedirectReachesTheCallerUnfollowed) {
    ScriptedAnswer moved;
    moved.status = 302;
    moved.headers.emplace_back("Location", portal("/elsewhere"));
    server_.route("GET", "/moved", moved);
    server_.route("GET", "/elsewhere", ScriptedAnswer::json("{}"));
    auto r = get(portal("/moved"));
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->status, 302);
    EXPECT_EQ(r->header("Location").value_or(""), portal("/elsewhere"));
    EXPECT_TRUE(server_.requests_to("/elsewhere").empty());
}

TEST_F(HttpClientTest, BodyCapHoldsWhetherAnnouncedOrDiscovered) {
    struct Case {
        const char* name;
        std::size_t size;
        bool chunked;
        bool ok;
    };
    const Case cases[] = {
        {"exactly the cap, announced", body_cap, false, true},
        {"exactly the cap, chunked", body_cap, true, true},
        {"one byte over, announced", body_cap + 1, false, false},
        {"one byte over, chunked", body_cap + 1, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedAnswer a;
        a.body.assign(c.size, 'x');
        a.chunked = c.chunked;
        server_.route("GET", "/big", a);
        auto r = get(portal("/big"));
        if (c.ok) {
            ASSERT_TRUE(r) << r.error().message;
            EXPECT_EQ(r->body.size(), c.size);
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), base::Error::server(texts::too_much_data));
        }
    }
}

TEST_F(HttpClientTest, SilentServerTimesOut) {
    use_server(server_, 1500ms);
    ScriptedAnswer silent;
    silent.never_answer = true;
    server_.route("GET", "/silent", silent);
    auto r = get(portal("/silent"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), base::Error::offline(texts::timed_out));
}

TEST_F(HttpClientTest, RefusedUrlsNeverReachTheServer) {
    server_.route("GET", "/x", ScriptedAnswer::json("{}"));
    const std::string host(config::hosts::portal_en);
    const std::string refused[] = {
        "http://" + host + "/x",
        "https://" + host + ":8443/x",
        "https://user:pw@" + host + "/x",
        "https://" + host + "@127.0.0.1/x",
        "https://" + host + ".example.org/x",
        "https://127.0.0.1/x",
        "wss://" + host + "/x",
    };
    for (const auto& url : refused) {
        SCOPED_TRACE(url);
        auto r = get(url);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, base::ErrorKind::invalid);
    }
    EXPECT_TRUE(server_.requests().empty());
}

// The server reads the request on a connection that an earlier GET left open, then closes it without
// an answer. libcurl writes a request once more on a fresh connection in that case; a write that may
// have been acted on already must not go out twice, and its failure must reach the caller.
TEST_F(HttpClientTest, ARequestClosedUnansweredOnAReusedConnectionGoesOutOnce) {
    struct Case {
        const char* method;
        bool repeat_safe;
    };
    const Case cases[] = {{"POST", false}, {"PUT", false}, {"PATCH", false}, {"DELETE", false}, {"GET", true}};
    server_.route("GET", "/api/launcher/me", ScriptedAnswer::json("{}"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        // Only the first arrival is closed unanswered; a second one would be answered as if all went well.
        auto arrivals = std::make_shared<std::atomic<int>>(0);
        server_.route(c.method, "/api/messages/send", [arrivals](const testing::LoggedRequest&) {
            ScriptedAnswer a = ScriptedAnswer::json(R"({"ok":true})");
            a.close_unanswered = arrivals->fetch_add(1) == 0;
            return a;
        });
        server_.clear_log();
        ASSERT_TRUE(get(portal("/api/launcher/me")));  // leaves its connection in the pool

        auto u = check_fetch_url(portal("/api/messages/send"));
        ASSERT_TRUE(u);
        Request req(c.method, std::move(*u));
        if (!c.repeat_safe) {
            req.headers.push_back({"Content-Type", "application/json"});
            req.body = R"({"text":"hi","to":7})";
        }
        auto r = http_client().send_blocking(req);

        const auto log = server_.requests();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.front().path, "/api/launcher/me");
        const auto sent = server_.requests_to("/api/messages/send");
        if (c.repeat_safe) {
            ASSERT_TRUE(r) << r.error().message;
            EXPECT_EQ(r->status, 200);
            EXPECT_EQ(sent.size(), 2u);
        } else {
            ASSERT_FALSE(r) << "answered " << r->status << " " << r->body;
            EXPECT_EQ(r.error(), base::Error::offline(texts::unreachable));
            EXPECT_EQ(sent.size(), 1u);
        }
    }
    // A request after the refused one goes out as usual.
    server_.route("POST", "/api/messages/send", ScriptedAnswer::json(R"({"ok":true})"));
    auto u = check_fetch_url(portal("/api/messages/send"));
    ASSERT_TRUE(u);
    Request again("POST", std::move(*u));
    again.body = "{}";
    auto r = http_client().send_blocking(again);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->status, 200);
}

// Reserved bytes of a query value stay encoded on the way out: the client neither refuses the address
// nor sends a decoded form of it.
TEST_F(HttpClientTest, QueryValuesWithReservedBytesAreSentAsEncoded) {
    server_.route("GET", "/api/search", ScriptedAnswer::json("[]"));
    const std::pair<std::string, std::string> values[] = {
        {"glass,theft", "glass%2Ctheft"}, {"stan, kirija", "stan%2C+kirija"}, {"Q&A", "Q%26A"},
        {"c++", "c%2B%2B"},               {"how to join?", "how+to+join%3F"}, {"a=b/c", "a%3Db%2Fc"},
    };
    for (const auto& [value, encoded] : values) {
        SCOPED_TRACE(value);
        server_.clear_log();
        auto u = check_fetch_url(portal("/api/search"));
        ASSERT_TRUE(u);
        const std::pair<std::string, std::string> q[] = {{"q", value}};
        u->append_query(q);
        auto r = http_client().send_blocking(Request("GET", std::move(*u)));
        ASSERT_TRUE(r) << r.error().message;
        auto seen = server_.requests_to("/api/search");
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].target, "/api/search?q=" + encoded);
    }
}

TEST_F(HttpClientTest, RetryAfterOfARateLimitedAnswer) {
    ScriptedAnswer slow_down = ScriptedAnswer::json(R"({"error":"slow down"})", 429);
    slow_down.headers.emplace_back("Retry-After", " 120 ");
    server_.route("GET", "/limited", slow_down);
    auto r = get(portal("/limited"));
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->status, 429);
    EXPECT_EQ(retry_after_ms(r->headers), 120'000u);
}

TEST_F(HttpClientTest, AwaitableFormRunsOnTheBlockingPool) {
    server_.route("GET", "/api/public/server-status", ScriptedAnswer::json(R"({"online":true})"));
    base::Runtime rt(1, 2);
    auto u = check_fetch_url(portal("/api/public/server-status"));
    ASSERT_TRUE(u);
    auto fut = boost::asio::co_spawn(rt.executor(), http_client().send(rt, Request("GET", std::move(*u))),
                                     boost::asio::use_future);
    auto r = fut.get();
    rt.stop();
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->body, R"({"online":true})");
}

TEST_F(HttpClientTest, EventStreamRouteSendsItsEvents) {
    server_.sse_route("/api/launcher/events", {"id: 1\ndata: {\"a\":1}\n\n", "id: 2\ndata: {}\n\n"}, 1s, true);
    auto r = get(portal("/api/launcher/events"));
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->header("Content-Type").value_or(""), "text/event-stream");
    EXPECT_EQ(r->body, "id: 1\ndata: {\"a\":1}\n\nid: 2\ndata: {}\n\n");
}

TEST(HttpClientTls, UntrustedOrMismatchedCertificateIsRefused) {
    // A server whose certificate names only the portal; the file host is mapped to it too.
    HttpsServer::Options opts;
    opts.hosts = {std::string(config::hosts::portal_en)};
    HttpsServer server(opts);
    server.route("GET", "/x", ScriptedAnswer::json("{}"));
    auto files_url = check_fetch_url("https://" + std::string(config::hosts::files) + "/x");
    auto portal_url = check_fetch_url(portal("/x"));
    ASSERT_TRUE(files_url && portal_url);

    TestSeams seams;
    seams.connect = server.connect_map();
    seams.connect[std::string(config::hosts::files) + ":443"] = "127.0.0.1:" + std::to_string(server.port());
    seams.total_timeout = 5s;

    // Without the test CA the system roots do not know the server.
    http_client().set_test_seams(seams);
    auto r1 = http_client().send_blocking(Request("GET", *portal_url));
    ASSERT_FALSE(r1);
    EXPECT_EQ(r1.error(), base::Error::offline(texts::unreachable));

    // With it, a host name the certificate does not carry still fails.
    seams.extra_ca_file = server.ca_file().string();
    http_client().set_test_seams(seams);
    auto r2 = http_client().send_blocking(Request("GET", *files_url));
    ASSERT_FALSE(r2);
    EXPECT_EQ(r2.error(), base::Error::offline(texts::unreachable));

    auto r3 = http_client().send_blocking(Request("GET", *portal_url));
    EXPECT_TRUE(r3) << r3.error().message;

    http_client().set_test_seams(std::nullopt);
}

TEST(HttpClientTls, ClosedPortCannotBeReached) {
    std::uint16_t port = 0;
    {
        HttpsServer gone;
        port = gone.port();
    }
    TestSeams seams;
    seams.connect[std::string(config::hosts::portal_en) + ":443"] = "127.0.0.1:" + std::to_string(port);
    seams.total_timeout = 5s;
    http_client().set_test_seams(seams);
    auto u = check_fetch_url(portal("/x"));
    ASSERT_TRUE(u);
    auto r = http_client().send_blocking(Request("GET", std::move(*u)));
    http_client().set_test_seams(std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), base::Error::offline(texts::unreachable));
}

}  // namespace
}  // namespace korvi::http
