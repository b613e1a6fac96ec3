/*
 * Follows a chat token through its life: published to watchers, loaded from the keyring, saved,
 * refused and forgotten. The token lives in the keyring and in memory, while its expiry and the
 * chat status live in korvichat.json. The session record is shared by the whole process, so the
 * tests that use it first build a TestApp to start from a known state. Two counters matter: the
 * generation moves when the token changes, the channel's version when token or status does. The
 * remaining tests cover the reading of account links and the text of the session event.
 */
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "chat/chat_session.hpp"
#include "config/app_config.hpp"
#include "fakes/test_app.hpp"

namespace korvi::chat {
namespace {

using nlohmann::json;

constexpr std::string_view token_a = "chat_token_aaaaaaaaaaaa";
constexpr std::string_view token_b = "chat_token_bbbbbbbbbbbb";

// Makes a new object on each call, so where the tests expect "the same token", the text must be
// compared and not the pointer.
ChatSessionHandle session(std::string_view t) { return std::make_shared<const ChatSession>(t); }

TEST(ChatSessionRecord, GenerationMovesOnlyWithTheTokenAndWatchersWakeOnlyOnChange) {
    testing::TestApp t;  // starts the records afresh
    auto& channel = chat_session_channel();
    // Versions are compared with an earlier reading, not with fixed numbers, so the test does not
    // depend on where the counter starts.
    auto version = channel.version();
    auto value = [&] { return channel.get(); };

    publish_chat_session(nullptr, ChatSessionStatus::signed_out);
    EXPECT_EQ(channel.version(), version + 1) << "none after none with a new status wakes";
    EXPECT_EQ(value().generation, 0u);

    publish_chat_session(session(token_a), ChatSessionStatus::signed_in);
    EXPECT_EQ(value().generation, 1u);
    version = channel.version();
    publish_chat_session(session(token_a), ChatSessionStatus::signed_in);
    EXPECT_EQ(channel.version(), version) << "the same token and status wakes nobody";
    publish_chat_session(session(token_a), ChatSessionStatus::onboarding);
    EXPECT_EQ(channel.version(), version + 1);
    EXPECT_EQ(value().generation, 1u);

    // Changes only the status. The generation stays at 1 because the token is still the same one.
    mark_client_outdated();
    EXPECT_EQ(value().generation, 1u);
    EXPECT_EQ(value().status, ChatSessionStatus::outdated);
    auto current = current_chat_session();
    ASSERT_TRUE(current);
    EXPECT_EQ(current->session->token(), token_a) << "the token stays published";

    publish_chat_session(session(token_b), ChatSessionStatus::signed_in);
    EXPECT_EQ(value().generation, 2u);
    // Losing the token counts as a change of token as well, so the generation goes from 2 to 3
    // instead of back to 0.
    publish_chat_session(nullptr, ChatSessionStatus::signed_out);
    EXPECT_EQ(value().generation, 3u);
    EXPECT_FALSE(current_chat_session());
}

TEST(ChatSessionRecord, SavedTokenIsReadOncePerRunAndNeverFromAFile) {
    testing::TestApp t;
    t.credentials.put(config::app_identifier, "session.chat", token_a);
    // The "imported" key stands for data that the session code does not own; it must survive both
    // the saves and the forgetting below.
    t.write_file("korvichat.json", R"({"expiresAt": 1750000000000, "status": "dnd", "imported": ["x"]})");
    t.start();
    auto& app = *t.app;
    auto loaded = load_chat_token(app);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->token(), token_a);
    EXPECT_EQ(chat_token_expires_at_ms(), 1'750'000'000'000u);
    // The fake keyring counts its reads, so an unchanged count shows that the second load was
    // answered from memory.
    const int reads = t.credentials.reads();
    EXPECT_TRUE(load_chat_token(app));
    EXPECT_EQ(t.credentials.reads(), reads) << "read once per run";

    // One save reaches three places: the keyring entry, the copy in memory and the expiry in the
    // file. The token's text itself must not appear in the file.
    save_chat_token(app, token_b, 99);
    EXPECT_EQ(t.credentials.peek(config::app_identifier, "session.chat"), std::string(token_b));
    EXPECT_EQ(load_chat_token(app)->token(), token_b);
    auto file = json::parse(t.read_file("korvichat.json"));
    EXPECT_EQ(file["expiresAt"], 99);
    EXPECT_EQ(file["imported"], json({"x"})) << "a save rewrites only its key";
    EXPECT_EQ(t.read_file("korvichat.json").find(token_b), std::string::npos);

    save_chat_token(app, "short", 5);
    EXPECT_EQ(load_chat_token(app)->token(), token_b) << "a token that breaks the rule changes nothing";

    save_chat_status(app, "idle");
    EXPECT_EQ(json::parse(t.read_file("korvichat.json"))["status"], "idle");
    // A status that is not accepted leaves the saved one alone, so "idle" remains.
    save_chat_status(app, "away");
    EXPECT_EQ(json::parse(t.read_file("korvichat.json"))["status"], "idle");

    forget_chat_session(app);
    EXPECT_FALSE(load_chat_token(app));
    EXPECT_FALSE(t.credentials.peek(config::app_identifier, "session.chat"));
    file = json::parse(t.read_file("korvichat.json"));
    EXPECT_FALSE(file.contains("expiresAt"));
    EXPECT_FALSE(file.contains("status"));
    EXPECT_TRUE(file.contains("imported"));
}

TEST(ChatSessionRecord, BrokenSavedTokensAndExpiriesCountAsNone) {
    struct Row {
        const char* token;
        const char* file;
        bool kept;
        std::uint64_t expiry;
    };
    // The first two tokens are refused, one for having 15 characters and one for its spaces. The
    // other rows show that a bad expiry, be it negative, a fraction or a text, reads as 0 without
    // costing the token.
    const Row rows[] = {
        {"fifteen_chars_x", R"({})", false, 0},
        {"has a space in it here", R"({})", false, 0},
        {"chat_token_aaaaaaaaaaaa", R"({"expiresAt": -5})", true, 0},
        {"chat_token_aaaaaaaaaaaa", R"({"expiresAt": 1.5})", true, 0},
        {"chat_token_aaaaaaaaaaaa", R"({"expiresAt": "7"})", true, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.token + std::string(" ") + row.file);
        // Each row needs its own app, because the token is read once per run and a shared app
        // would keep the first row's answer.
        testing::TestApp t;
        t.credentials.put(config::app_identifier, "session.chat", row.token);
        t.write_file("korvichat.json", row.file);
        t.start();
        EXPECT_EQ(load_chat_token(*t.app) != nullptr, row.kept);
        EXPECT_EQ(chat_token_expires_at_ms(), row.expiry);
        EXPECT_TRUE(t.credentials.peek(config::app_identifier, "session.chat")) << "the entry itself stays";
    }
    testing::BasicTestApp<testing::NoKeyring> none;
    save_chat_token(*none.app, token_a, 0);
    EXPECT_EQ(load_chat_token(*none.app)->token(), token_a) << "without a keyring the token lives in memory";
}

TEST(ChatSessionRecord, LinksAndRegionsAreReadDefensively) {
    json twelve = json::array();
    for (int i = 0; i < 12; ++i) twelve.push_back({{"region", "en"}, {"username", "u" + std::to_string(i)}});
    EXPECT_EQ(parse_chat_links(&twelve).size(), 8u);
    // Three entries with an unknown region come before eight good ones. All eight must be kept, so
    // the limit counts accepted links and not entries looked at; cutting the list first would
    // leave five.
    json skipped = json::array({{{"region", "vc"}}, {{"region", "vc"}}, {{"region", "vc"}}});
    for (int i = 0; i < 8; ++i) skipped.push_back({{"region", "bs"}});
    EXPECT_EQ(parse_chat_links(&skipped).size(), 8u);
    // A bad part costs only itself: the numeric username and the unknown "secret" key are dropped,
    // a null state is kept, and entries that are not objects are skipped.
    json odd = json::array({{{"region", "en"}, {"username", 5}, {"state", nullptr}, {"secret", "x"}}, 7, "en"});
    EXPECT_EQ(parse_chat_links(&odd), json::array({{{"region", "en"}, {"state", nullptr}}}));
    EXPECT_EQ(parse_chat_links(nullptr), json::array());

    // The number, the unknown "xx" and the second "vo" go, and the rest keep their order of first
    // appearance.
    EXPECT_EQ(parse_unlinked_regions(json::parse(R"(["vo", 1, "xx", "en", "bs", "vo"])")),
              (std::vector<std::string>{"vo", "en", "bs"}));
    // The result does not follow the input order, as en comes first here. The text "vo" in a link
    // maps to Region::vc.
    const json links = json::array({{{"region", "vo"}}, {{"region", "en"}}});
    EXPECT_EQ(linked_regions(links), (std::vector<base::Region>{base::Region::en, base::Region::vc}));
}

TEST(ChatSessionRecord, SessionEventKeepsItsDeclaredOrder) {
    testing::TestApp t;
    with_chat_state([](ChatState& s) {
        s.links = json::array({{{"region", "en"}}});
        s.unlinked_regions = {"bs"};
        s.onboarding_required = true;
    });
    EXPECT_EQ(session_status_from_state(), ChatSessionStatus::onboarding);
    emit_chat_session(*t.app);
    auto events = t.events_named("korvichat:session");
    ASSERT_EQ(events.size(), 1u);
    // Compared as text because the order of keys is part of what is checked; it is not
    // alphabetical, and comparing parsed objects would not notice a change.
    EXPECT_EQ(events[0].text,
              R"({"links":[{"region":"en"}],"unlinkedRegions":["bs"],"readOnly":false,"onboardingRequired":true})");
}

}  // namespace
}  // namespace korvi::chat
