// After a successful start: the presence thread hears of the launch, the last launch is recorded and
// the main window steps aside as the preferences say; a refused launch touches none of them.

#include <gtest/gtest.h>

#include "base/last_launch.hpp"
#include "channels/presence_channel.hpp"
#include "fakes/recording_opener.hpp"
#include "fakes/test_support.hpp"
#include "launch/game_launch.hpp"
#include "prefs/prefs_store.hpp"
#include "session/session_secrets.hpp"
#include "unit/session/session_app.hpp"

namespace korvi::launch {
namespace {

using platform::WindowOp;
using M = channels::PresenceMsg;

// Stands in for the shell's opener. The question whether a scheme has a handler is answered yes
// for "fivem" while handler is true, and no for other schemes, so a launch gets past that question
// without a FiveM on the machine running the test.
class HandlerOpener : public testing::RecordingOpener {
public:
    bool has_scheme_handler(std::string_view scheme) override { return scheme == "fivem" && handler; }
    bool handler = true;
};

struct Pieces : testing::SessionPieces {
    using Opener = HandlerOpener;
};

class GameLaunch : public ::testing::Test {
protected:
    // The window must exist under the label "main", because the expected hide and minimise
    // operations name it. The last launch is process-wide state, so it is cleared here as well as
    // in the destructor. Opening the presence channel before the test body gives launch messages a
    // receiver.
    GameLaunch() {
        platform::WindowSpec spec;
        spec.label = "main";
        (void)t.web.create_window(spec);
        base::clear_last_launch();
        rx = channels::open_presence_channel();
    }
    // Undoes what outlives the fixture: the presence sender, the stored tokens of the regions and
    // the last launch. A later test in the same process would otherwise start with them.
    ~GameLaunch() override {
        channels::clear_presence_sender();
        for (auto r : base::all_regions) session::forget_session_token(r);
        base::clear_last_launch();
    }
    void prefs(bool minimise, bool to_tray) {
        // A failed ASSERT leaves this helper, not the test that called it, so the test body runs
        // on with the failure recorded.
        ASSERT_TRUE(prefs::update_prefs(*t.app, [&](prefs::Prefs& p) {
            p.minimiseOnPlay = minimise;
            p.closeToTray = to_tray;
        }));
    }
    // Drains the channel: each message is handed out once, and an empty channel gives an empty
    // vector instead of waiting.
    std::vector<M> messages() {
        std::vector<M> out;
        while (auto m = rx.try_recv()) out.push_back(std::move(*m));
        return out;
    }

    testing::BasicTestApp<Pieces> t;
    channels::PresenceReceiver rx;
};

TEST_F(GameLaunch, ASuccessfulStartTellsPresenceRecordsTheLaunchAndStepsAside) {
    ASSERT_TRUE(session::store_session_token(base::Region::bs, "unit_token_0123456789abcdef"));
    struct Case {
        bool minimise, to_tray;
        std::vector<std::pair<std::string, WindowOp>> ops;
    };
    // minimiseOnPlay decides whether the window moves, closeToTray decides how: hidden with the
    // tray, minimised without it. With minimiseOnPlay off, closeToTray alone does nothing.
    const std::vector<Case> cases{
        {true, true, {{"main", WindowOp::hide}}},
        {true, false, {{"main", WindowOp::minimise}}},
        {false, true, {}},
    };
    for (const auto& c : cases) {
        prefs(c.minimise, c.to_tray);
        // The shell's list of window operations keeps growing across the cases, so its length is
        // noted here and the comparison below takes just what this launch added. The channel is
        // emptied for the same reason.
        const std::size_t ops_before = t.web.ops_seen().size();
        (void)messages();
        ASSERT_TRUE(launch_game(*t.app, base::Region::vc));
        auto ops = t.web.ops_seen();
        EXPECT_EQ(std::vector(ops.begin() + static_cast<std::ptrdiff_t>(ops_before), ops.end()), c.ops);
        auto sent = messages();
        ASSERT_EQ(sent.size(), 1u);
        // get_if gives null when the message holds another kind, which the next line turns into a
        // readable failure.
        auto* launched = std::get_if<M::Launched>(&sent[0].value);
        ASSERT_NE(launched, nullptr);
        EXPECT_EQ(launched->region, base::Region::vc);
        ASSERT_TRUE(base::last_launch());
        EXPECT_EQ(base::last_launch()->region, base::Region::vc);
    }
    EXPECT_EQ(t.opener.opened().back(), "fivem://connect/voice.korvirp.drovanel.net:30150");
}

TEST_F(GameLaunch, ARefusedLaunchLeavesEverythingAsItWas) {
    ASSERT_TRUE(session::store_session_token(base::Region::en, "unit_token_0123456789abcdef"));
    // Both preferences are on, so a launch that went through would hide the window; the empty
    // operation list below therefore shows that the refusal came first.
    prefs(true, true);
    t.opener.refuse = true;
    auto refused = launch_game(*t.app, base::Region::en);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, base::ErrorKind::not_found);
    EXPECT_EQ(refused.error().message, "Windows could not start FiveM. Is FiveM installed?");
    EXPECT_TRUE(t.web.ops_seen().empty());
    EXPECT_TRUE(messages().empty());
    EXPECT_FALSE(base::last_launch());
}

TEST_F(GameLaunch, TheCrashFolderLiesBesideTheConfiguredFiveM) {
    // The configured path names the program itself, and the crash folder is looked for at
    // FiveM.app/crashes next to it.
    const auto root = t.dir.path() / "Games" / "FiveM";
    std::filesystem::create_directories(root / "FiveM.app");
    testing::write_file(root / "FiveM.exe", "MZ");
    ASSERT_TRUE(prefs::update_prefs(*t.app, [&](prefs::Prefs& p) { p.fivemPath = (root / "FiveM.exe").string(); }));
    EXPECT_FALSE(fivem_crash_dir(*t.app)) << "no crashes folder yet";
    std::filesystem::create_directories(root / "FiveM.app" / "crashes");
    EXPECT_EQ(fivem_crash_dir(*t.app), root / "FiveM.app" / "crashes");
    // The crashes folder still exists at this point; removing the program alone is enough to lose
    // the answer.
    std::filesystem::remove(root / "FiveM.exe");
    EXPECT_FALSE(fivem_crash_dir(*t.app)) << "no FiveM, no crash folder";
}

}  // namespace
}  // namespace korvi::launch
