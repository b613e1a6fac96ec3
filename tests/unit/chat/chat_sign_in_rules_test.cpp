// The fixed rules of chat sign-in, the keeper, uploads and linking as tables: the assertion form and
// the reasons a region refuses, the retry tables, the expiry reader, the refusal entries, the file kinds
// and names of uploads, and the linking errors.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/error.hpp"
#include "chat/chat_host.hpp"
#include "chat/chat_keeper.hpp"
#include "chat/chat_links.hpp"
#include "chat/chat_sign_in.hpp"
#include "chat/chat_uploads.hpp"

namespace korvi::chat {
namespace {

using namespace std::chrono_literals;
using base::Region;
using S = ChatSessionStatus;
using A = AssertionError;

// An assertion is accepted only as three dot-separated parts of at least eight characters, drawn
// from letters, digits, '_' and '-'. Seven characters, an empty part, a '+', a fourth part or even
// a bare trailing dot refuses it. The last two rows pin the total length: two parts of 8 plus two
// dots make 18, so a third part of 4096 - 18 lands exactly on the 4096 limit and one more
// character goes over.
TEST(ChatSignInRules, AssertionForm) {
    const std::string part8(8, 'a');
    struct Row {
        std::string text;
        bool ok;
    };
    const std::vector<Row> cases = {
        {"aaaaaaaa.bbbbbbbb.cccccccc", true},
        {"aA0_-aaa.bbbbbbbb.cccccccc", true},
        {"aaaaaaaa.bbbbbbbb", false},
        {"aaaaaaaa..cccccccc", false},
        {"aaaaaaa.bbbbbbbb.cccccccc", false},
        {"aaaaaaaa.bbbb+bbb.cccccccc", false},
        {"aaaaaaaa.bbbbbbbb.cccccccc.dddddddd", false},
        {"aaaaaaaa.bbbbbbbb.cccccccc.", false},
        {part8 + "." + part8 + "." + std::string(4096 - 18, 'c'), true},
        {part8 + "." + part8 + "." + std::string(4097 - 18, 'c'), false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_assertion(c.text), c.ok) << c.text.substr(0, 40);
}

// The reason comes from the status first of all, and for a 403 from words in the message, matched
// without regard to case. "locked" wins when both words appear. 404, 410 and 501 mean unavailable
// whatever the kind, while 500 stays other. The last row shows that the session_expired kind alone
// is not enough: without a 401 it reads as other, not unauthorized.
TEST(ChatSignInRules, ReasonsOfARefusingRegion) {
    struct Row {
        base::Error error;
        A reason;
    };
    const std::vector<Row> cases = {
        {{base::ErrorKind::session_expired, "x", 401}, A::unauthorized},
        {{base::ErrorKind::forbidden, "Account LOCKED", 403}, A::locked},
        {{base::ErrorKind::forbidden, "banned until further notice", 403}, A::banned},
        {{base::ErrorKind::forbidden, "locked and banned", 403}, A::locked},
        {{base::ErrorKind::forbidden, "No", 403}, A::forbidden},
        {{base::ErrorKind::not_found, "x", 404}, A::unavailable},
        {{base::ErrorKind::invalid, "x", 410}, A::unavailable},
        {{base::ErrorKind::server, "x", 501}, A::unavailable},
        {{base::ErrorKind::rate_limited, "x", 429}, A::rate_limited},
        {{base::ErrorKind::server, "x", 500}, A::other},
        {base::Error::offline("Could not reach the server"), A::offline},
        {base::Error::session_expired("Not signed in"), A::other},
    };
    for (const auto& c : cases) EXPECT_EQ(assertion_error_of(c.error), c.reason) << c.error.message << c.error.status;
}

// Attempts 0 and 1 share the first step of 5s, and attempts past the end of the table stay at 300s
// instead of running off it.
TEST(ChatSignInRules, RetryTables) {
    EXPECT_EQ(table_delay(0), 5s);
    EXPECT_EQ(table_delay(1), 5s);
    EXPECT_EQ(table_delay(2), 15s);
    EXPECT_EQ(table_delay(6), 300s);
    EXPECT_EQ(table_delay(9), 300s);

    struct RefusalCase {
        std::vector<Refusal> refusals;
        std::uint32_t attempt;
        RetryDecision decision;
    };
    // No refusals, or a banned region beside an unauthorized one, retry after 1s whatever the
    // attempt: attempt 3 would otherwise wait 30s. An offline region brings back the table step,
    // 15s for attempt 2. A rate limit outweighs other and waits 600s. Locked, or forbidden with
    // unavailable, waits 1800s even on attempt 0, where the table would give 5s.
    const std::vector<RefusalCase> refusals = {
        {{}, 3, {1s, S::offline}},
        {{{Region::en, A::banned}, {Region::bs, A::unauthorized}}, 3, {1s, S::offline}},
        {{{Region::en, A::banned}, {Region::bs, A::offline}}, 2, {15s, S::offline}},
        {{{Region::en, A::rate_limited}, {Region::bs, A::other}}, 2, {600s, S::unavailable}},
        {{{Region::en, A::other}}, 3, {30s, S::unavailable}},
        {{{Region::en, A::locked}}, 0, {1800s, S::unavailable}},
        {{{Region::en, A::forbidden}, {Region::vc, A::unavailable}}, 0, {1800s, S::unavailable}},
    };
    for (const auto& c : refusals) EXPECT_EQ(retry_after_refusals(c.refusals, c.attempt), c.decision);

    // Sets status, code and hint after make(), so a row can leave out any of them; the offline row
    // needs an error with no status at all.
    auto error = [](std::optional<std::uint16_t> status, std::optional<std::string> code = {},
                    std::optional<std::uint64_t> hint = {}, base::ErrorKind kind = base::ErrorKind::server) {
        ChatError e = ChatError::make(kind, "x");
        e.status = status;
        e.code = std::move(code);
        e.retry_after_ms = hint;
        return e;
    };
    struct ErrorCase {
        ChatError error;
        RetryDecision decision;
    };
    // The code must equal "banned" exactly, since "banned_user" gets the same wait but not the
    // banned status. A 429 hint is in milliseconds and is held between 5s and 3600s: 1,200 ms is
    // raised to 5s, 9,000,000 ms would be 9000s and is cut to 3600s, and without a hint the wait
    // is 60s.
    const std::vector<ErrorCase> errors = {
        {error(401), {300s, S::unavailable}},
        {error(403, "banned"), {1800s, S::banned}},
        {error(403, "banned_user"), {1800s, S::unavailable}},
        {error(404), {1800s, S::unavailable}},
        {error(501), {1800s, S::unavailable}},
        {error(426), {6h, S::outdated}},
        {error(429, {}, 1'200), {5s, S::unavailable}},
        {error(429, {}, 9'000'000), {3600s, S::unavailable}},
        {error(429), {60s, S::unavailable}},
        {error(500), {15s, S::unavailable}},
        {error(std::nullopt, {}, {}, base::ErrorKind::offline), {15s, S::offline}},
    };
    // Each row runs as attempt 2, which is why the 500 and offline rows expect the table's 15s.
    for (const auto& c : errors) EXPECT_EQ(retry_after_error(c.error, 2), c.decision) << c.error.status.value_or(0);
}

// A fraction has one to three digits and is scaled by its place, so ".7" is 700 ms and ".05" is 50
// ms. Dates must exist in the calendar: 29 February passes in 2024 and fails in 2025. A sign in a
// digit position is refused, as a lenient number parser would take "+026" or "-3". The result is
// unsigned, so a time before 1970 has no value.
TEST(ChatSignInRules, ExpiryReader) {
    struct Row {
        std::string text;
        std::optional<std::uint64_t> ms;
    };
    const std::vector<Row> cases = {
        {"2026-01-02T03:04:05Z", 1'767'323'045'000},
        {"2026-01-02T03:04:05.7Z", 1'767'323'045'700},
        {"2026-01-02T03:04:05.05Z", 1'767'323'045'050},
        {"2026-01-02T03:04:05.123Z", 1'767'323'045'123},
        {"1970-01-01T00:00:00Z", 0},
        {"2024-02-29T00:00:00Z", 1'709'164'800'000},
        {"2026-01-02T03:04:05.Z", std::nullopt},
        {"2026-01-02T03:04:05.1234Z", std::nullopt},
        {"2026-01-02 03:04:05Z", std::nullopt},
        {"2026-02-31T00:00:00Z", std::nullopt},
        {"2025-02-29T00:00:00Z", std::nullopt},
        {"+026-01-02T03:04:05Z", std::nullopt},
        {"2026-01-02T-3:04:05Z", std::nullopt},
        {"2026-13-02T03:04:05Z", std::nullopt},
        {"2026-01-02T24:00:00Z", std::nullopt},
        {"2026-01-02T03:04:05", std::nullopt},
        {"1969-12-31T23:59:59Z", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_expires_at(c.text), c.ms) << c.text;
}

// The entries are compared as dumped text, so key names and order count too. The vc region is
// written "vo", unauthorized is the one reason sent as 401, and "state" appears just for banned
// and locked, which a bare 403 could not tell apart.
TEST(ChatSignInRules, DigestsAndRefusalEntries) {
    EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(refusal_entry(Region::vc, A::unauthorized)->dump(), R"({"region":"vo","status":401})");
    EXPECT_EQ(refusal_entry(Region::en, A::forbidden)->dump(), R"({"region":"en","status":403})");
    EXPECT_EQ(refusal_entry(Region::bs, A::banned)->dump(), R"({"region":"bs","state":"banned","status":403})");
    EXPECT_EQ(refusal_entry(Region::en, A::locked)->dump(), R"({"region":"en","state":"locked","status":403})");
    for (A none : {A::unavailable, A::rate_limited, A::offline, A::other}) EXPECT_FALSE(refusal_entry(Region::en, none));
    EXPECT_EQ(connection_state_name(ChatConnectionState::signed_out), "signed_out");
    EXPECT_EQ(connection_state_name(ChatConnectionState::unavailable), "unavailable");
}

TEST(ChatUploadRules, KindsByContent) {
    using K = ChatFileKind;
    struct Row {
        std::string bytes;
        std::optional<K> kind;
    };
    const std::string bom = "\xEF\xBB\xBF";
    // Rows with zero bytes pass an explicit length, because a plain literal would end at the first
    // zero. The ELF row splits its literal so that the hex escape does not swallow the E. Byte
    // order marks and blank space are skipped before looking for '<', so markup behind them is
    // still refused. Text may hold tabs, line breaks and form feeds, but not zero bytes, escapes,
    // C1 controls such as U+0085 or a half character at its end.
    const std::vector<Row> cases = {
        {"\x89PNG\r\n\x1A\n", K::png},
        {"\xFF\xD8\xFF\xE0", K::jpeg},
        {"GIF89a..", K::gif},
        {std::string("RIFF\x10\x00\x00\x00WEBPVP8 ", 16), K::webp},
        {std::string("RIFF\x10\x00\x00\x00WAVE", 12), std::nullopt},
        {"%PDF-1.7", K::pdf},
        {std::string("PK\x03\x04", 4), K::zip},
        {std::string("PK\x05\x06", 4), K::zip},
        {std::string("7z\xBC\xAF\x27\x1C", 6), K::seven_z},
        {"plain words\r\n\tand tabs\f", K::text},
        {bom + bom + "\n\n  hello", K::text},
        {bom + "\n\n  <html>", std::nullopt},
        {"<svg/>", std::nullopt},
        {"   ", K::text},
        {"MZ", std::nullopt},
        {"\x7F" "ELF....", std::nullopt},
        {std::string("a\0b", 3), std::nullopt},
        {"a\x1B[0m", std::nullopt},
        {"caf\xC3", std::nullopt},
        {"\xC2\x85", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(sniff_chat_file(c.bytes), c.kind) << c.bytes;

    // A character cut by the end of the 64 KiB window is not an error; one cut inside the text is.
    std::string big(65'535, 'a');
    // The lead byte sits at index 65,535, the last one in the window of 65,536, and its
    // continuation byte falls just outside.
    big += "\xC3\xA9 and more";
    EXPECT_TRUE(is_plain_text(big));
    std::string broken(1000, 'a');
    broken += "\xC3";
    broken += std::string(70'000, 'b');
    EXPECT_FALSE(is_plain_text(broken));
}

TEST(ChatUploadRules, SafeNames) {
    using K = ChatFileKind;
    struct Row {
        std::string name;
        K kind;
        std::optional<std::string> safe;  // none: refused as a blocked kind
    };
    // Only the part after the last slash or backslash counts. The extension must suit the detected
    // kind or is replaced by that kind's own, but a blocked one such as .exe is refused even when
    // the content is PNG. Dots inside the stem are dropped, giving "archivetar"; a stem with
    // nothing left becomes "file"; and 100 characters are cut to 80. Letters and digits of other
    // scripts survive.
    const std::vector<Row> cases = {
        {"..\\..\\My notes! (final).TXT", K::text, "My notes (final).txt"},
        {"#!?.log", K::text, "file.log"},
        {"photo.jpeg", K::png, "photo.png"},
        {"photo.jpeg", K::jpeg, "photo.jpeg"},
        {"report.exe", K::png, std::nullopt},
        {"a/b/page.HTML", K::text, std::nullopt},
        {"archive.tar.gz", K::zip, "archivetar.zip"},
        {"noext", K::pdf, "noext.pdf"},
        {"  spaced  .csv", K::text, "spaced.csv"},
        {"Šđžć ²½ ٣ 東京.png", K::png, "Šđžć ²½ ٣ 東京.png"},
        {std::string(100, 'x') + ".7z", K::seven_z, std::string(80, 'x') + ".7z"},
        {"CON.txt", K::text, "CON.txt"},
    };
    for (const auto& c : cases) {
        auto r = check_upload_name(c.name, c.kind);
        if (c.safe) {
            ASSERT_TRUE(r) << c.name;
            EXPECT_EQ(*r, *c.safe);
        } else {
            ASSERT_FALSE(r) << c.name;
            EXPECT_EQ(r.error().message, "That kind of file cannot be sent");
        }
    }
    // Both values fit one second per 200,000 bytes with a floor of 180s: 30,000,000 would give
    // 150s and is raised, 100,000,000 gives 500s.
    EXPECT_EQ(upload_timeout(30'000'000), 180s);
    EXPECT_EQ(upload_timeout(100'000'000), 500s);
}

TEST(ChatLinkRules, ErrorsNameTheRegion) {
    struct Row {
        A reason;
        Region region;
        base::ErrorKind kind;
        std::string message;
    };
    // Banned and locked share one sentence, so the user is not told which applies. Rate limit and
    // offline name no region.
    const std::vector<Row> cases = {
        {A::banned, Region::vc, base::ErrorKind::forbidden, "Your KorviRP Vardel Voice account cannot be used for Korvi Chat"},
        {A::locked, Region::en, base::ErrorKind::forbidden, "Your KorviRP account cannot be used for Korvi Chat"},
        {A::unauthorized, Region::bs, base::ErrorKind::session_expired, "Sign in to KorviRP Vardel again first"},
        {A::unavailable, Region::bs, base::ErrorKind::server, "KorviRP Vardel cannot confirm your account right now"},
        {A::rate_limited, Region::vc, base::ErrorKind::rate_limited, "Too many attempts, try again later"},
        {A::offline, Region::vc, base::ErrorKind::offline, "Could not reach the server"},
        {A::other, Region::en, base::ErrorKind::server, "KorviRP cannot confirm your account right now"},
    };
    for (const auto& c : cases) {
        ChatError e = link_error(c.reason, c.region);
        EXPECT_EQ(e.kind, c.kind) << c.message;
        EXPECT_EQ(e.message, c.message);
        EXPECT_FALSE(e.status);
    }
    EXPECT_TRUE(is_challenge_id(std::string(16, 'a')));
    EXPECT_TRUE(is_challenge_id(std::string(64, '_')));
    EXPECT_FALSE(is_challenge_id(std::string(15, 'a')));
    EXPECT_FALSE(is_challenge_id(std::string(65, 'a')));
    // This id has 20 characters, within the 16 to 64 allowed, so it is the dot that refuses it.
    EXPECT_FALSE(is_challenge_id("challenge.0123456789"));
}

}  // namespace
}  // namespace korvi::chat
