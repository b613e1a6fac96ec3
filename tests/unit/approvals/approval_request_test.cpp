// Reading a sign-in request: the deadline the launcher computes, the reading rules that drop a
// request, the texts it cleans, and its JSON form.

#include <gtest/gtest.h>

#include <string>

#include "approvals/approval_request.hpp"
#include "base/clock.hpp"

namespace korvi::approvals {
namespace {

using nlohmann::json;

constexpr std::int64_t now = 1'760'000'000'000;
// 24 letters, a to x; the short id row below uses 23 to fall just under that.
const std::string id = "abcdefghijklmnopqrstuvwx";

// A request that passes the reading rules for region en. The tests change one part of it at a
// time, so a refusal can only come from that part.
json base_request() {
    return {{"id", id}, {"source", "ucp"}, {"server", "en"}, {"options", {10, 99, 42}}, {"expiresAt", now + 120'000}};
}

TEST(ApprovalDeadline, Rows) {
    const std::uint64_t n = now;
    struct Row {
        const char* name;
        std::uint64_t expires_at, at, deadline;
    };
    // An expiry within five minutes of now is used as it stands, up to now + 180,000 ms. One
    // further off points to clocks that disagree, so only the span from start to expiry counts: n
    // - 690,000 to n - 600,000 is 90,000 ms, giving n + 90,000. An expiry before its start leaves
    // no time at all.
    const Row rows[] = {
        {"backend deadline close to now", n + 120'000, n, n + 120'000},
        {"never more than three minutes", n + 250'000, n, n + 180'000},
        {"far ahead: its own span, capped", n + 400'000, n, n + 180'000},
        {"far behind: its own span from now", n - 600'000, n - 690'000, n + 90'000},
        {"expiry before start: nothing left", n - 600'000, n - 500'000, n},
        {"exactly five minutes away still counts as the backend's", n + 300'000, n, n + 180'000},
        {"just past five minutes: the span from now", n - 300'001, n - 300'001 - 60'000, n + 60'000},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(approval_deadline(r.expires_at, r.at, n), r.deadline);
    }
}

TEST(ApprovalRequestReading, DroppedRequests) {
    struct Row {
        const char* name;
        const char* member;
        json value;
    };
    // Each value breaks a single rule. The id with a dash is still 24 characters long, so the dash
    // alone is at fault, and 10.0 is refused because JSON holds it as a floating-point number.
    const Row rows[] = {
        {"short id", "id", std::string(23, 'a')},
        {"id with a dash", "id", std::string(23, 'a') + "-"},
        {"id not a text", "id", 5},
        {"unknown source", "source", "web"},
        {"another region's server", "server", "bs"},
        {"repeated option", "options", {10, 99, 10}},
        {"option below 10", "options", {9, 50, 60}},
        {"two options", "options", {10, 20}},
        {"fractional option", "options", {10.5, 20, 30}},
        {"whole-valued fraction", "options", {10.0, 20, 30}},
        {"negative expiry", "expiresAt", -1},
        {"expiry as text", "expiresAt", "1760000120000"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        json v = base_request();
        v[r.member] = r.value;
        EXPECT_FALSE(parse_approval_request(v, base::Region::en, now));
    }
    // Assigning a value cannot express an absent member, so this case stands outside the table.
    json missing = base_request();
    missing.erase("expiresAt");
    EXPECT_FALSE(parse_approval_request(missing, base::Region::en, now));
    EXPECT_FALSE(parse_approval_request(json::array(), base::Region::en, now));
    EXPECT_FALSE(parse_approval_request(base_request(), base::Region::bs, now)) << "the en server on the bs stream";
}

TEST(ApprovalRequestReading, OptionalMembers) {
    json v = base_request();
    // The explicit length 17 keeps the text going past the embedded NUL. The cleaned text starts
    // with the 18 characters of "Chrome on Windows " and is filled up with 46 of the 100 x's to
    // reach 64.
    v["browser"] = std::string("Chrome\0on\tWindows", 17) + "\n" + std::string(100, 'x');
    v["location"] = "  Sarajevo\u202E, BA  ";
    v["newDevice"] = "yes";
    v["at"] = "soon";
    auto r = parse_approval_request(v, base::Region::en, now);
    ASSERT_TRUE(r);
    ASSERT_TRUE(r->browser);
    EXPECT_EQ(r->browser->size(), 64u);
    EXPECT_EQ(r->browser->substr(0, 20), "Chrome on Windows xx") << "one line, cut to 64 characters";
    EXPECT_EQ(r->location, "Sarajevo , BA") << "an override mark cannot reorder the text";
    EXPECT_FALSE(r->new_device);
    EXPECT_EQ(r->at, static_cast<std::uint64_t>(now)) << "an unreadable start is now";

    // Hex digits alone are not enough for an address, as "abcdef" shows. The row of 45 ones and a
    // dot is 46 characters, one more than the longest IPv6 text.
    const std::pair<json, std::optional<std::string>> ips[] = {
        {"203.0.113.9", "203.0.113.9"},
        {"2001:db8::1", "2001:db8::1"},
        {"abcdef", std::nullopt},
        {"203.0.113.x", std::nullopt},
        {std::string(45, '1') + ".", std::nullopt},
        {"1.", std::nullopt},
        {7, std::nullopt},
    };
    for (const auto& [ip, want] : ips) {
        SCOPED_TRACE(ip.dump());
        v["ip"] = ip;
        auto read = parse_approval_request(v, base::Region::en, now);
        ASSERT_TRUE(read) << "a bad ip never drops the request";
        EXPECT_EQ(read->ip, want);
    }
    // Text with nothing visible in it, here spaces and a zero-width space, reads as absent and not
    // as an empty string.
    v["browser"] = "   \u200B ";
    EXPECT_EQ(parse_approval_request(v, base::Region::en, now)->browser, std::nullopt);
}

TEST(ApprovalRequestJson, FixedOrderAndNoReceivedStamp) {
    json v = base_request();
    v["source"] = "game";
    v["at"] = now - 1'000;
    v["newDevice"] = true;
    v["ip"] = "10.0.0.1";
    auto r = parse_approval_request(v, base::Region::en, now);
    ASSERT_TRUE(r);
    // Comparing the dumped text also pins the member order. The deadline is now + 120,000, taken
    // from expiresAt, and the location that was not sent appears as null.
    EXPECT_EQ(approval_request_json(*r).dump(),
              R"({"id":"abcdefghijklmnopqrstuvwx","region":"en","source":"game","browser":null,"ip":"10.0.0.1",)"
              R"("location":null,"newDevice":true,"at":1759999999000,"deadline":1760000120000,"options":[10,99,42]})");
}

TEST(ApprovalCloseStatus, KnownTextsOrClosed) {
    for (const char* s : {"approved", "denied", "expired", "cancelled", "wrong_number", "used"}) {
        const json v = s;
        EXPECT_EQ(approval_close_status(&v), s);
    }
    // Matching is exact, so capitals do not count, and values that are not text also fall back to
    // "closed".
    for (const json& v : {json("APPROVED"), json("pending"), json(1), json(nullptr), json::object()})
        EXPECT_EQ(approval_close_status(&v), "closed") << v.dump();
    // A null pointer is a separate case from the JSON null in the list above.
    EXPECT_EQ(approval_close_status(nullptr), "closed");
}

}  // namespace
}  // namespace korvi::approvals
