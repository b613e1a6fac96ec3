// The update state's wire form, release documents, version order and the stored pair's record.

#include <gtest/gtest.h>

#include <string>

#include "updater/release_document.hpp"
#include "updater/semver.hpp"
#include "updater/staging.hpp"
#include "updater/update_state.hpp"

using namespace korvi::updater;

TEST(UpdateState, StartUpRecordIsWrittenInDeclaredOrderWithNulls) {
    // The update state outlives a single test, so it is reset here and again at the end; otherwise
    // the result would depend on which tests ran before.
    reset_update_state_for_tests();
    // The comparison is on text, so both the key order and the explicit nulls are part of the
    // expected form.
    EXPECT_EQ(serialize_update_state(update_state_snapshot()),
              R"({"current":"0.21.2","phase":"idle","latest":null,"notes":null,"pubDate":null,"mandatory":false,)"
              R"("progress":null,"error":null,"lastCheckMs":0,"nextCheckMs":0,"waitingForGame":false})");

    // The callback edits the state in place, and fields it does not touch keep their values, as
    // the second record shows.
    change_update_state([](UpdateState& s) {
        s.phase = UpdatePhase::up_to_date;
        s.progress = 100;
        // This value needs more than 32 bits and must be written as a plain integer, without an
        // exponent.
        s.last_check_ms = 1'750'000'000'123;
    });
    EXPECT_EQ(serialize_update_state(update_state_snapshot()),
              R"({"current":"0.21.2","phase":"up_to_date","latest":null,"notes":null,"pubDate":null,"mandatory":false,)"
              R"("progress":100,"error":null,"lastCheckMs":1750000000123,"nextCheckMs":0,"waitingForGame":false})");
    reset_update_state_for_tests();
}

TEST(UpdateState, PublicationDateTextForm) {
    // The shown form keeps the given local time instead of converting it to UTC. The hour loses
    // its leading zero, the offset gains seconds, and the fraction drops trailing zeros but keeps
    // at least one digit: .120 becomes .12 and no fraction becomes .0. A lower-case t or z is
    // accepted.
    struct Case {
        const char* given;
        const char* shown;  // empty: not a date
    } cases[] = {
        {"2025-03-14T09:05:00Z", "2025-03-14 9:05:00.0 +00:00:00"},
        {"2025-06-01T23:59:59.5+02:00", "2025-06-01 23:59:59.5 +02:00:00"},
        {"2025-06-01T00:00:00.120-05:30", "2025-06-01 0:00:00.12 -05:30:00"},
        {"2024-02-29t12:00:00.000000001z", "2024-02-29 12:00:00.000000001 +00:00:00"},
        {"2025-02-29T12:00:00Z", ""},   // not a leap year
        {"2025-06-01 23:59:59", ""},    // no offset
        {"2025-06-01T24:00:00Z", ""},
        {"2025-06-01T12:00:00.Z", ""},
        {"2025-06-01T12:00:00+2:00", ""},
        {"2025-06-01T12:00:00Z ", ""},
    };
    // The whole text has to match: hour 24, a point without digits, a one-digit offset hour and a
    // trailing space each refuse it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        auto d = parse_rfc3339(c.given);
        if (!*c.shown) {
            EXPECT_FALSE(d);
            continue;
        }
        ASSERT_TRUE(d);
        EXPECT_EQ(format_pub_date(*d), c.shown);
    }
}

// Numeric parts compare as numbers, so beta.2 comes before beta.11 and 0.21.2 before 0.21.10. A
// number ranks below a word, as in alpha.1 before alpha.beta, and a pre-release ranks below its
// release. Semantic versioning itself gives build metadata no rank; here it decides between
// otherwise equal versions, so 0.21.2 is older than 0.21.2+1.
TEST(UpdateVersions, SemanticOrderWithBuildAsTieBreaker) {
    // Each version is older than the next.
    const char* ascending[] = {"0.9.99",     "0.21.2-alpha", "0.21.2-alpha.1", "0.21.2-alpha.beta", "0.21.2-beta.2",
                               "0.21.2-beta.11", "0.21.2-rc.1", "0.21.2",        "0.21.2+1",          "0.21.2+1.a",
                               "0.21.10",    "1.0.0"};
    // Only neighbours are compared, so a version added to the list must go in at its exact place.
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
        SCOPED_TRACE(std::string(ascending[i]) + " < " + ascending[i + 1]);
        auto a = parse_semver(ascending[i]);
        auto b = parse_semver(ascending[i + 1]);
        ASSERT_TRUE(a && b);
        EXPECT_LT(compare_semver(*a, *b), 0);
        EXPECT_GT(compare_semver(*b, *a), 0);
        EXPECT_EQ(compare_semver(*a, *a), 0);
    }
    // Leading zeros are refused in the core and in numeric pre-release parts, and so are empty
    // parts. The last entry is 2^64, one more than an unsigned 64-bit number can hold.
    for (const char* bad : {"0.21", "v0.21.2", "0.21.2.1", "01.2.3", "0.21.2-", "0.21.2-01", "0.21.2+", "0.21.2-a..b",
                            "0.21.2-é", "", "18446744073709551616.0.0"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parse_semver(bad));
    }
}

TEST(UpdateReleaseDocument, ReadStrictly) {
    const std::string sig = "dW50cnVzdGVk";
    // The unknown "platforms" member must not make the document unreadable.
    auto good = read_release_document(R"({"version":"0.22.0","notes":"Fixes","pub_date":"2025-03-14T09:05:00Z",)"
                                      R"("url":"https://updates.korvi.drovanel.net/i.bin","signature":"dW50cnVzdGVk",)"
                                      R"("platforms":{"x":1}})");
    ASSERT_TRUE(good);
    EXPECT_EQ(good->version, "0.22.0");
    EXPECT_EQ(good->notes, "Fixes");
    EXPECT_EQ(good->url, "https://updates.korvi.drovanel.net/i.bin");
    EXPECT_EQ(good->signature, sig);
    ASSERT_TRUE(good->pub_date);

    // Both optional members may be null, which reads as not given.
    auto bare = read_release_document(R"({"version":"0.22.0","notes":null,"pub_date":null,"url":"u","signature":"s"})");
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->notes);
    EXPECT_FALSE(bare->pub_date);

    // Optional members are still strict: notes that are a number or a pub_date that does not parse
    // refuse the whole document. A repeated key is refused too, rather than letting one of the two
    // versions win.
    const char* unreadable[] = {
        R"({"version":"0.22.0","url":"u","signature":"s"} x)",
        R"({"version":"0.22.0","version":"0.23.0","url":"u","signature":"s"})",
        R"({"version":"0.22","url":"u","signature":"s"})",
        R"({"version":22,"url":"u","signature":"s"})",
        R"({"version":"0.22.0","url":"u"})",
        R"({"version":"0.22.0","url":"u","signature":"s","notes":5})",
        R"({"version":"0.22.0","url":"u","signature":"s","pub_date":"yesterday"})",
        R"(["0.22.0"])",
        "",
    };
    for (const char* doc : unreadable) {
        SCOPED_TRACE(doc);
        EXPECT_FALSE(read_release_document(doc));
    }
}

TEST(UpdateStagedMeta, OnlyAnObjectWithBothTextsIsUsable) {
    EXPECT_EQ(write_staged_meta({"0.22.0", "c2ln"}), R"({"version":"0.22.0","signature":"c2ln"})");
    // Reading accepts any key order, surrounding white space and unknown members, although writing
    // uses one fixed compact form.
    auto kept = read_staged_meta(" {\"signature\":\"c2ln\",\"extra\":[1],\"version\":\"0.22.0\"}\n");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->version, "0.22.0");
    EXPECT_EQ(kept->signature, "c2ln");
    // A null signature is refused like a missing one, since both texts are required. Text after
    // the closing brace also makes the record unusable.
    for (const char* bad : {R"({"version":"0.22.0","signature":"c2ln"}{})", R"({"version":"0.22.0"})",
                            R"({"version":"0.22.0","signature":null})", R"({"version":1,"signature":"c2ln"})", "[]",
                            "{"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(read_staged_meta(bad));
    }
}
