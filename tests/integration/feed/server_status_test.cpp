// The status of all servers in process, where the presence channel can be read: only regions whose
// fetch succeeded reach the presence thread, in the order en, bs, vc; when every fetch fails the
// command fails with region en's error and tells the presence thread nothing.

#include <gtest/gtest.h>

#include <future>
#include <variant>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "base/async.hpp"
#include "channels/presence_channel.hpp"
#include "fakes/https_server.hpp"
#include "feed/server_status.hpp"
#include "http/http_client.hpp"

namespace korvi::feed {
namespace {

using testing::HttpsServer;
using testing::LoggedRequest;
using testing::ScriptedAnswer;
using namespace std::chrono_literals;

class ServerStatusTest : public ::testing::Test {
protected:
    void SetUp() override {
        http::TestSeams seams;
        seams.connect = server_.connect_map();
        seams.extra_ca_file = server_.ca_file().string();
        // Limits how long the region that never answers can hold up a run.
        seams.total_timeout = 3s;
        http::http_client().set_test_seams(seams);
    }
    void TearDown() override {
        http::http_client().set_test_seams(std::nullopt);
        channels::clear_presence_sender();
        runtime_.stop();
    }

    // Starts the coroutine on the runtime's threads and blocks the test thread until it ends;
    // `get()` rethrows an exception that escapes it.
    base::Result<base::Json> run() {
        return boost::asio::co_spawn(runtime_.io(), server_status_all(runtime_), boost::asio::use_future).get();
    }

    // Declared before the runtime, so it is destroyed after it.
    HttpsServer server_;
    base::Runtime runtime_{2, 4};
};

TEST_F(ServerStatusTest, OnlyFetchedRegionsReachThePresenceThread) {
    server_.route("GET", "/api/public/server-status", [](const LoggedRequest& r) {
        if (r.host == "ucp-bs.korvi.drovanel.net") {
            ScriptedAnswer silent;
            silent.never_answer = true;
            return silent;
        }
        // Valid JSON of the wrong shape: the fetch counts as successful, so this region is still
        // sent on.
        if (r.host == "ucp-vc.korvi.drovanel.net") return ScriptedAnswer::json("[1,2]");
        // Numbers outside the 32-bit unsigned range: 5,000,000,000 players are capped at
        // 4,294,967,295 and a queue of -3 becomes 0, but only in the status sent to the presence
        // thread.
        return ScriptedAnswer::json(R"({"online":true,"players":5000000000,"maxPlayers":64,"queue":-3})");
    });
    // Opened before the command runs, so that there is a channel to send into.
    auto rx = channels::open_presence_channel();
    auto answer = run();
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ((*answer)["vc"], base::Json::parse("[1,2]")) << "a document of another shape goes on unchanged";
    EXPECT_EQ((*answer)["bs"], offline_server_status());

    std::vector<channels::PresenceMsg::ServerStatus> sent;
    while (auto m = rx.try_recv()) sent.push_back(std::get<channels::PresenceMsg::ServerStatus>(m->value));
    // Two messages for three regions: `bs` timed out and is left out, though the answer holds its
    // placeholder.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].region, base::Region::en);
    EXPECT_EQ(sent[0].status, (ServerStatus{true, 4'294'967'295u, 64, 0}));
    EXPECT_EQ(sent[1].region, base::Region::vc);
    EXPECT_EQ(sent[1].status, ServerStatus{}) << "a document that is not an object counts as offline";
}

TEST_F(ServerStatusTest, AllFailedIsRegionEnsErrorAndNothingIsSent) {
    server_.route("GET", "/api/public/server-status", [](const LoggedRequest& r) {
        if (r.host == "ucp.korvi.drovanel.net") return ScriptedAnswer::json(R"({"error":"Maintenance"})", 503);
        // An empty body is unreadable, so `bs` and `vc` fail despite status 200, and with a
        // different error than `en`. That makes it visible whose error is returned.
        return ScriptedAnswer::json("", 200);
    });
    auto rx = channels::open_presence_channel();
    auto answer = run();
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), base::Error(base::ErrorKind::server, "Maintenance", 503));
    EXPECT_FALSE(rx.try_recv());
}

}  // namespace
}  // namespace korvi::feed
