// "legal_accept" against the loopback stand-in of a region's account portal: what reaches the server,
// and how its answers come back.

#include <gtest/gtest.h>

#include <future>
#include <memory>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/app_config.hpp"
#include "device/device_id.hpp"
#include "fakes/https_server.hpp"
#include "fakes/test_support.hpp"
#include "http/http_client.hpp"
#include "null/null_platform.hpp"
#include "session/session_secrets.hpp"

namespace korvi::device {
namespace {

using nlohmann::json;
using testing::HttpsServer;
using testing::ScriptedAnswer;
using namespace std::chrono_literals;

class LegalAcceptSend : public ::testing::Test {
protected:
    LegalAcceptSend() {
        http::TestSeams seams;
        seams.connect = server.connect_map();
        seams.extra_ca_file = server.ca_file().string();
        seams.connect_timeout = 2s;
        http::http_client().set_test_seams(seams);
        app::AppOptions options;
        options.argv = {"korvi"};
        options.data_dir = dir.path();
        app = std::make_unique<app::App>(platform, runtime, std::move(options));
    }
    ~LegalAcceptSend() override {
        http::http_client().set_test_seams(std::nullopt);
        runtime.stop();
    }

    std::pair<bool, json> call(json args) {
        auto answer = std::make_shared<std::promise<std::pair<bool, json>>>();
        auto future = answer->get_future();
        app->dispatcher().invoke(
            *app, "legal_accept", std::move(args),
            [answer](bool ok, std::string text) { answer->set_value({ok, json::parse(text)}); }, "main");
        return future.get();
    }

    HttpsServer server;
    testing::TmpDir dir;
    shell::NullWebHost web;
    shell::NullOpener opener;
    shell::NullAutostart autostart;
    shell::NullTray tray;
    shell::NullCredentialStore credentials;
    platform::Platform platform{web, opener, autostart, tray, credentials};
    base::Runtime runtime{1, 2};
    std::unique_ptr<app::App> app;
};

TEST_F(LegalAcceptSend, PostsTheVersionsAndTheDeviceIdWithoutASessionToken) {
    ScriptedAnswer no_content;
    no_content.status = 204;
    server.route("POST", "/api/launcher/legal-accept", no_content);
    // Signed in: the token must still stay off this request.
    ASSERT_TRUE(session::store_session_token(base::Region::bs, "a_session_token_0123456789"));

    auto [ok, answer] = call({{"region", "bs"}, {"tos", 3}, {"privacy", 10'000}, {"software", 1}});
    ASSERT_TRUE(ok) << answer;
    EXPECT_TRUE(answer.is_null());

    auto seen = server.requests_to("/api/launcher/legal-accept");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].host, app::hosts::portal_bs);
    EXPECT_EQ(seen[0].headers.count("authorization"), 0u);
    EXPECT_EQ(seen[0].headers["content-type"], "application/json");
    EXPECT_EQ(seen[0].body, R"({"client_version":"0.21.2","hwid":")" + device_id() +
                                R"(","privacy_version":10000,"software_version":1,"tos_version":3})");
    session::forget_session_token(base::Region::bs);
}

TEST_F(LegalAcceptSend, BackendRefusalsAndBadVersions) {
    server.route("POST", "/api/launcher/legal-accept",
                 ScriptedAnswer::json(R"({"error":"That version is not current"})", 409));
    auto [ok, answer] = call({{"region", "en"}, {"tos", 1}, {"privacy", 1}, {"software", 1}});
    EXPECT_FALSE(ok);
    EXPECT_EQ(answer, json::parse(R"({"kind":"invalid","message":"That version is not current","status":409})"));

    auto bad = call({{"region", "en"}, {"tos", 0}, {"privacy", 0}, {"software", 1}});
    EXPECT_FALSE(bad.first);
    EXPECT_EQ(bad.second, json::parse(R"({"kind":"invalid","message":"Bad document version"})"));
    EXPECT_EQ(server.requests_to("/api/launcher/legal-accept").size(), 1u) << "nothing sent for a bad version";
}

}  // namespace
}  // namespace korvi::device
