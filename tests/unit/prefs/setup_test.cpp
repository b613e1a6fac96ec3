/*
 * Builds a headless app per case, runs app::setup or the legacy store migration on it, and judges
 * the outcome by recorded window operations, the quit code, the files left on disk and the session
 * that can be read back. Input files are written before the call under test, because both entry
 * points are expected to pick them up during that call. The migration tests also go through the
 * session functions, which take only a region and no app.
 */
#include <gtest/gtest.h>

#include "app/setup.hpp"
#include "channels/presence_channel.hpp"
#include "prefs/prefs_store.hpp"
#include "session/session_secrets.hpp"
#include "session/session_store.hpp"
#include "unit/prefs/prefs_fixture.hpp"

using namespace korvi;
using korvi::testing::PrefsApp;
using nlohmann::json;
using platform::WindowOp;

namespace {

// Looks only at the window labelled "main" and tells whether the operation happened at least once,
// not how often or in what order.
bool has_op(const PrefsApp& t, WindowOp op) {
    for (const auto& [label, o] : t.web.ops)
        if (label == "main" && o == op) return true;
    return false;
}

}  // namespace

TEST(Setup, ShowsMainUnlessStartedMinimisedWithTheSession) {
    struct Case {
        const char* name;
        bool autostart;
        bool start_minimised;
        bool shown;
    };
    // The window stays hidden only when both flags are set. The first row has startMinimised true
    // without --autostart and must still show the window.
    const Case cases[] = {
        {"plain start", false, true, true},
        {"autostart, not minimised", true, false, true},
        {"autostart, minimised", true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> argv{"korvi"};
        if (c.autostart) argv.push_back("--autostart");
        // A new app for each row keeps the recorded operations of one case out of the next.
        PrefsApp t(argv);
        t.write_file("prefs.json", json{{"prefs", {{"startMinimised", c.start_minimised}}}}.dump());
        ASSERT_TRUE(app::setup(*t.app));
        EXPECT_TRUE(t.web.has_window("main"));
        EXPECT_EQ(has_op(t, WindowOp::show), c.shown);
        EXPECT_EQ(has_op(t, WindowOp::focus), c.shown);
        EXPECT_EQ(prefs::prefs_snapshot(*t.app).startMinimised, c.start_minimised);
    }
}

TEST(Setup, StartWritesNothingToThePreferencesFile) {
    PrefsApp t;
    ASSERT_TRUE(app::setup(*t.app));
    EXPECT_FALSE(std::filesystem::exists(t.prefs_path()));
    t.write_file("prefs.json", R"({"prefs":42})");
    // The first app proves that no file is created. This second one starts with "prefs" holding a
    // number instead of an object, and the unusable text must survive byte for byte.
    PrefsApp again;
    std::filesystem::copy_file(t.prefs_path(), again.prefs_path());
    ASSERT_TRUE(app::setup(*again.app));
    EXPECT_EQ(again.read_file("prefs.json"), R"({"prefs":42})");
}

TEST(Setup, CloseHidesToTrayOrEndsTheLauncher) {
    PrefsApp t;
    ASSERT_TRUE(app::setup(*t.app));
    // Stops the test if no handler was installed, since the next line calls it.
    ASSERT_TRUE(t.app->on_main_close_request);
    EXPECT_TRUE(t.app->on_main_close_request());  // closeToTray is on by default
    EXPECT_TRUE(has_op(t, WindowOp::hide));
    EXPECT_EQ(t.quit_code, -1);

    ASSERT_TRUE(t.set_prefs(json{{"closeToTray", false}}).first);
    channels::clear_presence_sender();
    // True means the close was turned into hiding; false lets the window close, and the quit code
    // moves from -1 to 0.
    EXPECT_FALSE(t.app->on_main_close_request());
    EXPECT_EQ(t.quit_code, 0);
}

TEST(LegacyStore, ValidTokenBecomesTheEnSession) {
    PrefsApp t;
    const std::string token(40, 'a');
    t.write_file("store.json", json{{"auth.token", token}, {"prefs", {{"x", 1}}}, {"other", 1}}.dump());
    app::migrate_legacy_store(*t.app);

    auto stored = session::session_token(base::Region::en);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->view(), token);
    auto meta = session::read_session_meta(*t.app, base::Region::en);
    ASSERT_TRUE(meta);
    // The old file held nothing but the token, so the name is empty and the id is 0, while the
    // issue time is still filled in.
    EXPECT_EQ(meta->username, "");
    EXPECT_EQ(meta->player_id, 0u);
    EXPECT_GT(meta->issued_at_ms, 0u);
    EXPECT_TRUE(meta->persisted);
    EXPECT_EQ(t.credentials.peek("net.drovanel.launcher", "session.en"), token);
    // Both "auth.token" and "prefs" are taken out; a key the migration does not know stays.
    EXPECT_EQ(json::parse(t.read_file("store.json")), json({{"other", 1}}));
}

TEST(LegacyStore, RejectedTokensAreStillRemoved) {
    // Empty, one character under the minimum of 16, and 40 characters long with a plus sign, so
    // the last fails on its character and not on its length.
    const std::string tokens[] = {"", std::string(15, 'a'), std::string(39, 'a') + "+"};
    for (const auto& token : tokens) {
        SCOPED_TRACE(token);
        PrefsApp t;
        t.write_file("store.json", json{{"auth.token", token}, {"prefs", 1}}.dump());
        app::migrate_legacy_store(*t.app);
        EXPECT_FALSE(session::session_token(base::Region::en));
        EXPECT_EQ(json::parse(t.read_file("store.json")), json::object());
    }
}

TEST(LegacyStore, ExistingSessionWinsAndNonTextTokenIsLeftAlone) {
    PrefsApp t;
    ASSERT_TRUE(session::store_session_token(base::Region::en, std::string(20, 'b')));
    t.write_file("store.json", json{{"auth.token", std::string(40, 'a')}}.dump());
    app::migrate_legacy_store(*t.app);
    EXPECT_EQ(session::session_token(base::Region::en)->view(), std::string(20, 'b'));
    EXPECT_EQ(json::parse(t.read_file("store.json")), json::object());

    // With a number as the token even "prefs" stays, so the file is compared as text to show it
    // was not rewritten.
    const std::string number = R"({"auth.token":42,"prefs":{}})";
    t.write_file("store.json", number);
    app::migrate_legacy_store(*t.app);
    EXPECT_EQ(t.read_file("store.json"), number);
}
