// "legal_accept" against the loopback stand-in of a region's account portal: what reaches the server,
// and how its answers come back.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "config/app_config.hpp"
#include "device/device_id.hpp"
#include "fakes/https_server.hpp"
#include "fakes/test_app.hpp"
#include "http/http_client.hpp"
#include "session/session_secrets.hpp"

namespace korvi::device {
namespace {

using nlohmann::json;
using testing::HttpsServer;
using testing::ScriptedAnswer;
using namespace std::chrono_literals;

// Runs the command in a real app whose HTTP client is pointed at a loopback server. The client is
// reached through a global accessor, so its test seams are set before the app starts and cleared
// again in the destructor; left in place, they would still name this fixture's server after it is
// gone.
class LegalAcceptSend : public ::testing::Test {
protected:
    LegalAcceptSend() {
        http::TestSeams seams;
        seams.connect = server.connect_map();
        seams.extra_ca_file = server.ca_file().string();
        http::http_client().set_test_seams(seams);
        t.start();
    }
    ~LegalAcceptSend() override {
        http::http_client().set_test_seams(std::nullopt);
        t.stop();
    }

    std::pair<bool, json> call(json args) { return t.call("legal_accept", std::move(args)); }

    HttpsServer server;
    // Built with start off, because the constructor body must set the seams first. Declared after
    // the server, so it is destroyed before it.
    testing::BasicTestApp<testing::NoKeyring> t{{.workers = 1, .blocking = 2, .start = false}};
};

TEST_F(LegalAcceptSend, PostsTheVersionsAndTheDeviceIdWithoutASessionToken) {
    ScriptedAnswer no_content;
    no_content.status = 204;
    server.route("POST", "/api/launcher/legal-accept", no_content);
    // Signed in: the token must still stay off this request.
    ASSERT_TRUE(session::store_session_token(base::Region::bs, "a_session_token_0123456789"));

    // Three different numbers, so two versions swapped on the way would show in the body below.
    auto [ok, answer] = call({{"region", "bs"}, {"tos", 3}, {"privacy", 10'000}, {"software", 1}});
    ASSERT_TRUE(ok) << answer;
    EXPECT_TRUE(answer.is_null());

    auto seen = server.requests_to("/api/launcher/legal-accept");
    ASSERT_EQ(seen.size(), 1u);
    // The connection goes to loopback, but the request still names the portal chosen by the
    // region.
    EXPECT_EQ(seen[0].host, config::hosts::portal_bs);
    EXPECT_EQ(seen[0].headers.count("authorization"), 0u);
    EXPECT_EQ(seen[0].headers["content-type"], "application/json");
    // Compared as exact text: nlohmann's json writes object keys in alphabetical order, whatever
    // order the call gave them.
    EXPECT_EQ(seen[0].body, R"({"client_version":"0.21.2","hwid":")" + device_id() +
                                R"(","privacy_version":10000,"software_version":1,"tos_version":3})");
    session::forget_session_token(base::Region::bs);
}

TEST_F(LegalAcceptSend, BackendRefusalsAndBadVersions) {
    server.route("POST", "/api/launcher/legal-accept",
                 ScriptedAnswer::json(R"({"error":"That version is not current"})", 409));
    auto [ok, answer] = call({{"region", "en"}, {"tos", 1}, {"privacy", 1}, {"software", 1}});
    EXPECT_FALSE(ok);
    // The portal's own error text becomes the message, and its 409 is passed on as the status.
    EXPECT_EQ(answer, json::parse(R"({"kind":"invalid","message":"That version is not current","status":409})"));

    // Zero is refused before any request: the answer carries no status, and the server's count
    // stays at the one request from above.
    auto bad = call({{"region", "en"}, {"tos", 0}, {"privacy", 0}, {"software", 1}});
    EXPECT_FALSE(bad.first);
    EXPECT_EQ(bad.second, json::parse(R"({"kind":"invalid","message":"Bad document version"})"));
    EXPECT_EQ(server.requests_to("/api/launcher/legal-accept").size(), 1u) << "nothing sent for a bad version";
}

}  // namespace
}  // namespace korvi::device
