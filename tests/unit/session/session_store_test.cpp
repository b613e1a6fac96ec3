/*
 * Checks how sign-in records and session tokens are kept for each region. Records go as JSON into
 * sessions.json in the application's folder, while tokens go to a keyring that SessionApp replaces
 * with a fake. A typical test writes a record, changes it through session_touch or
 * update_session_meta, and reads it back with read_session_meta or session_info. The token
 * functions take only a region, not an application, so the tests construct a SessionApp before
 * they store a token.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "session/session_commands.hpp"
#include "session/session_secrets.hpp"
#include "session/session_store.hpp"
#include "session/session_texts.hpp"
#include "unit/session/session_app.hpp"

namespace korvi::session {
namespace {

using base::Region;
using nlohmann::json;

const std::string stored_token = "tok_0123456789abcdef.XYZ-";

TEST(SessionMetaJson, StoredFormsThatReadAndThatDoNot) {
    struct Case {
        const char* name;
        const char* text;
        std::optional<SessionMeta> expected;
    };
    const SessionMeta ana{"ana", 7, 1700, true};
    // An object is matched by member name, so an extra member does no harm. The array form has
    // only positions to go by: username, playerId, issuedAtMs, persisted. A missing value or one
    // of the wrong type refuses the whole record; nothing is filled in or converted, so the text
    // "7" is not taken as 7.
    const Case cases[] = {
        {"object", R"({"issuedAtMs":1700,"persisted":true,"playerId":7,"username":"ana"})", ana},
        {"object with a member it does not know",
         R"({"issuedAtMs":1700,"persisted":true,"playerId":7,"username":"ana","extra":[1]})", ana},
        {"array in record order", R"(["ana",7,1700,true])", ana},
        {"array of three", R"(["ana",7,1700])", std::nullopt},
        {"without persisted", R"({"issuedAtMs":1700,"playerId":7,"username":"ana"})", std::nullopt},
        {"negative playerId", R"({"issuedAtMs":1700,"persisted":true,"playerId":-7,"username":"ana"})", std::nullopt},
        {"fractional issuedAtMs", R"({"issuedAtMs":1.5,"persisted":true,"playerId":7,"username":"ana"})",
         std::nullopt},
        {"playerId as text", R"({"issuedAtMs":1700,"persisted":true,"playerId":"7","username":"ana"})", std::nullopt},
        {"username null", R"({"issuedAtMs":1700,"persisted":true,"playerId":7,"username":null})", std::nullopt},
        {"a number", "5", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(session_meta_from_json(json::parse(c.text)), c.expected);
    }
}

TEST(SessionMetaJson, AMissingPlayerIdIsWrittenAsZeroSoTheRecordReadsBack) {
    // Text is not converted, so "12" gives 0 and not 12. A negative or fractional id must not
    // reach the file either, because the reader refuses such a record and the sign-in details
    // would be lost with it.
    for (const json& answer : {json(nullptr), json("12"), json(-3), json(2.5), json::object()}) {
        SCOPED_TRACE(answer.dump());
        EXPECT_EQ(player_id_or_zero(&answer), 0u);
    }
    EXPECT_EQ(player_id_or_zero(nullptr), 0u);
    const json id = 4242;
    EXPECT_EQ(player_id_or_zero(&id), 4242u);

    testing::SessionApp t;
    // Zero is a valid playerId for the reader, so a record without a known id can still be read.
    // The empty username survives in the same way.
    write_session_meta(*t.app, Region::en, SessionMeta{"", player_id_or_zero(nullptr), 99, false});
    EXPECT_EQ(json::parse(t.read_file("sessions.json")),
              json::parse(R"({"en":{"issuedAtMs":99,"persisted":false,"playerId":0,"username":""}})"));
    EXPECT_EQ(read_session_meta(*t.app, Region::en), (SessionMeta{"", 0, 99, false}));
}

TEST(SessionStore, WritesInAscendingKeyOrderAndKeepsOtherRegions) {
    testing::SessionApp t;
    // The regions share one file, so the write for en has to merge with what vc already stored
    // there.
    write_session_meta(*t.app, Region::vc, SessionMeta{"mira", 3, 1000, true});
    write_session_meta(*t.app, Region::en, SessionMeta{"ana", 7, 2000, false});
    std::string text = t.read_file("sessions.json");
    // Each search starts where the previous member was found, so a name passes only if it stands
    // at or after the one before it.
    std::size_t at = 0;
    for (const char* member : {"\"issuedAtMs\"", "\"persisted\"", "\"playerId\"", "\"username\""}) {
        std::size_t found = text.find(member, at);
        ASSERT_NE(found, std::string::npos) << member << " in order in " << text;
        at = found;
    }
    remove_session_meta(*t.app, Region::en);
    EXPECT_FALSE(read_session_meta(*t.app, Region::en));
    EXPECT_EQ(read_session_meta(*t.app, Region::vc), (SessionMeta{"mira", 3, 1000, true}));
}

TEST(SessionStore, ARecordRemovedDuringAChangeIsNotBroughtBack) {
    testing::SessionApp t;
    write_session_meta(*t.app, Region::en, SessionMeta{"ana", 7, 1700, true});

    // Declared outside the callback because the destructor of a future from std::async waits for
    // its task. The task cannot end while the callback runs, so a future local to the callback
    // would block for good.
    std::future<void> removal;
    update_session_meta(*t.app, Region::en, [&](const std::optional<SessionMeta>& current) -> std::optional<SessionMeta> {
        EXPECT_TRUE(current);
        // Sign-out arrives while the change is being made; it must wait for the change to be written.
        removal = std::async(std::launch::async, [&] { remove_session_meta(*t.app, Region::en); });
        // The timeout shows that the removal is still held back. If it could finish here, the
        // value returned below would be written afterwards and would bring the removed record
        // back.
        EXPECT_EQ(removal.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
        SessionMeta next = *current;
        next.username = "renamed";
        return next;
    });
    // Once the update has written "renamed", the waiting removal goes ahead and deletes that
    // record; get() returns when it is done.
    removal.get();
    EXPECT_FALSE(read_session_meta(*t.app, Region::en)) << "the removal came last and holds";

    // With no record, session_touch creates none.
    auto [ok, answer] = t.call("session_touch", {{"region", "en"}, {"username", "ana"}, {"playerId", 7}});
    // Touching a region without a record is a success with a null answer, not an error.
    EXPECT_TRUE(ok);
    EXPECT_TRUE(answer.is_null());
    EXPECT_FALSE(read_session_meta(*t.app, Region::en));
}

TEST(SessionCommands, SessionInfoAnswersThreeRegionsInOrder) {
    testing::SessionApp t;
    // bs has a record but no token, vc a token but no record, and en neither. This shows that
    // signedIn follows the token alone, while username, issuedAtMs and persisted come from the
    // record.
    write_session_meta(*t.app, Region::bs, SessionMeta{"bora", 11, 1234, true});
    ASSERT_TRUE(store_session_token(Region::vc, stored_token));  // a token without a record

    auto [ok, answer] = t.call("session_info", json::object());
    ASSERT_TRUE(ok);
    // nlohmann::json sorts object members by key, so this comparison covers the values and the
    // order of the regions, but not the order of members within a region.
    EXPECT_EQ(answer.dump(),
              json::parse(R"([
        {"region":"en","signedIn":false,"username":"","issuedAtMs":0,"persisted":false,"idleDays":30,"maxDays":90},
        {"region":"bs","signedIn":false,"username":"bora","issuedAtMs":1234,"persisted":true,"idleDays":30,"maxDays":90},
        {"region":"vc","signedIn":true,"username":"","issuedAtMs":0,"persisted":false,"idleDays":30,"maxDays":90}
    ])").dump());
    // Member order is part of the answer.
    EXPECT_EQ(session_info(*t.app)[0].dump(),
              R"({"region":"en","signedIn":false,"username":"","issuedAtMs":0,"persisted":false,"idleDays":30,"maxDays":90})");
}

TEST(SessionCommands, SessionTouchChecksTheNameAndKeepsTheRest) {
    testing::SessionApp t;
    write_session_meta(*t.app, Region::en, SessionMeta{"old", 1, 5555, true});

    // The finished name is 128 bytes long but counts as 64 characters. It is accepted and one more
    // letter is not, so the limit is 64 characters, not bytes.
    std::string name64;
    for (int i = 0; i < 64; ++i) name64 += "\xc5\xbe";  // "ž", two bytes each
    struct Case {
        const char* name;
        std::string username;
        bool accepted;
    };
    // Control characters are judged after decoding: U+0085 arrives as the two bytes C2 85, neither
    // of which is an ASCII control code.
    const Case cases[] = {
        {"64 two-byte characters", name64, true},
        {"65 characters", name64 + "a", false},
        {"a tab", "ana\tb", false},
        {"U+0085", "ana\xc2\x85", false},
        {"U+007F", "ana\x7f", false},
        {"empty", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto [ok, answer] = t.call("session_touch", {{"region", "en"}, {"username", c.username}, {"playerId", 77}});
        EXPECT_EQ(ok, c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(answer, json::parse(R"({"kind":"invalid","message":"Bad username"})"));
        }
    }
    // The last accepted case left an empty name and id 77. The values 5555 and true date from the
    // first write, since a touch replaces only the name and the id.
    EXPECT_EQ(read_session_meta(*t.app, Region::en), (SessionMeta{"", 77, 5555, true}));

    auto [ok, answer] = t.call("session_touch", {{"region", "en"}, {"username", "ana"}, {"playerId", -1}});
    EXPECT_FALSE(ok);
    EXPECT_TRUE(answer.is_string()) << "an argument failure is the channel's plain text";
}

TEST(SessionCommands, WithoutAKeyringNothingOnDiskHoldsTheToken) {
    testing::SessionApp t;
    t.credentials.up = false;
    // The outer result tells whether the token was taken at all, the inner bool whether it reached
    // the keyring. With the keyring down the first is true and the second false, and that false
    // goes into the record as persisted.
    auto persisted = store_session_token(Region::en, stored_token);
    ASSERT_TRUE(persisted);
    EXPECT_FALSE(*persisted);
    write_session_meta(*t.app, Region::en, SessionMeta{"ana", 7, 1700, *persisted});
    ASSERT_TRUE(t.call("session_touch", {{"region", "en"}, {"username", "ana2"}, {"playerId", 8}}).first);

    auto [ok, info] = t.call("session_info", json::object());
    ASSERT_TRUE(ok);
    EXPECT_TRUE(info[0]["signedIn"].get<bool>());
    EXPECT_FALSE(info[0]["persisted"].get<bool>());

    // The count guards against an empty pass: with no file on disk, the search for the token would
    // succeed without having looked at anything.
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(t.dir.path())) {
        if (!entry.is_regular_file()) continue;
        ++files;
        EXPECT_EQ(testing::read_file(entry.path()).find(stored_token), std::string::npos) << entry.path();
    }
    EXPECT_GE(files, 1u);
    EXPECT_FALSE(t.credentials.peek(credential_service, "session.en"));
}

TEST(SessionCommands, EveryNewApplicationStartsWithAnEmptyCache) {
    {
        testing::SessionApp first;
        ASSERT_TRUE(store_session_token(Region::bs, stored_token));
    }
    // The cached tokens belong to the process, not to one application. Without a reset between the
    // two, the token stored under the first would still be found here.
    testing::SessionApp second;
    EXPECT_FALSE(session_token(Region::bs)) << "the second keyring is empty";
    // Leaves nothing cached for bs that a later test in the same process could see.
    forget_session_token(Region::bs);
}

}  // namespace
}  // namespace korvi::session
