/*
 * Tests the acceptance of legal documents: the range check on the three version numbers, the JSON
 * body built from them, and the command's answer when a version is out of range.
 */
#include <gtest/gtest.h>

#include "base/json_strict.hpp"
#include "device/device_texts.hpp"
#include "device/legal_accept.hpp"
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
    // Each version may run from 1 to 10,000, both ends included, and one bad number is enough to
    // refuse the set.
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

TEST(LegalAccept, BodyMembersInAscendingOrder) {
    // The braces fill tos, privacy and software in that order, while the text lists the members by
    // name, so 3 ends up last.
    EXPECT_EQ(base::json_dump(legal_accept_body({3, 2, 1}, "abc123")),
              R"({"client_version":"0.21.2","hwid":"abc123","privacy_version":2,"software_version":1,"tos_version":3})");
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
