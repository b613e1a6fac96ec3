#include <gtest/gtest.h>

#include "base/json_strict.hpp"
#include "device/device_texts.hpp"
#include "device/legal_accept.hpp"
#include "http/http_client.hpp"
#include "unit/session/session_app.hpp"

namespace korvi::device {
namespace {

using nlohmann::json;

TEST(LegalAccept, DocumentVersionBounds) {
    struct Case {
        const char* name;
        LegalVersions v;
        bool ok;
    };
    const Case cases[] = {
        {"lowest", {1, 1, 1}, true},
        {"highest", {10'000, 10'000, 10'000}, true},
        {"tos 0", {0, 5, 5}, false},
        {"privacy 10,001", {5, 10'001, 5}, false},
        {"software 0", {5, 5, 0}, false},
        {"tos and privacy 0", {0, 0, 5}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = check_legal_versions(c.v);
        EXPECT_EQ(r.has_value(), c.ok);
        if (!r) {
            EXPECT_EQ(r.error(), base::Error::invalid(texts::bad_document_version));
        }
    }
}

TEST(LegalAccept, RequestCarriesTheBodyAndNoSessionToken) {
    auto request = legal_accept_request(base::Region::vc, {3, 2, 1}, "abc123");
    ASSERT_TRUE(request) << request.error().message;
    EXPECT_EQ(request->method, "POST");
    EXPECT_EQ(request->url.text(), portal_base_url(base::Region::vc) + "/api/launcher/legal-accept");
    EXPECT_TRUE(request->bearer.empty());
    EXPECT_FALSE(http::find_header(request->headers, "Authorization"));
    EXPECT_EQ(http::find_header(request->headers, "content-type"), "application/json");
    EXPECT_EQ(request->body,
              R"({"client_version":"0.21.2","hwid":"abc123","privacy_version":2,"software_version":1,"tos_version":3})");

    auto refused = legal_accept_request(base::Region::en, {1, 0, 1}, "abc123");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, texts::bad_document_version);
}

TEST(LegalAccept, BackendAnswersOutsideTwoHundreds) {
    struct Case {
        std::uint16_t status;
        std::string body;
        base::ErrorKind kind;
        std::string message;
    };
    const Case cases[] = {
        {400, R"({"error":"Unknown version","message":"ignored"})", base::ErrorKind::invalid, "Unknown version"},
        {403, R"({"message":"Not for you"})", base::ErrorKind::forbidden, "Not for you"},
        {404, "", base::ErrorKind::not_found, "Not found"},
        {429, "<html>", base::ErrorKind::rate_limited, "Too many requests, wait a moment and try again"},
        {401, R"({"error":5})", base::ErrorKind::session_expired, "The server answered 401"},
        {503, R"({"error":")" + std::string(400, 'x') + R"("})", base::ErrorKind::server, std::string(300, 'x')},
        {302, "", base::ErrorKind::server, "The server answered 302"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        auto e = backend_status_error(c.status, c.body);
        EXPECT_EQ(e.kind, c.kind);
        EXPECT_EQ(e.message, c.message);
        EXPECT_EQ(e.status, c.status);
    }
}

TEST(LegalAccept, CommandRefusesABadVersionBeforeSending) {
    testing::SessionApp t;
    auto [ok, answer] =
        t.call("legal_accept", {{"region", "en"}, {"tos", 1}, {"privacy", 10'001}, {"software", 1}});
    EXPECT_FALSE(ok);
    EXPECT_EQ(answer, json::parse(R"({"kind":"invalid","message":"Bad document version"})"));
}

}  // namespace
}  // namespace korvi::device
