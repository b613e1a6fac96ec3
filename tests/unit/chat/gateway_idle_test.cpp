/*
 * Checks how the launcher decides which game word to show and when the player counts as idle, then
 * runs the real watcher on a fake clock. The watcher polls an idle-time callback and a game
 * callback, and a changed presence ends up as a command in the shared outbound queue. The clock,
 * the game flag and the last launch are process-wide, so the tests put them back when they finish.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <optional>

#include "base/async.hpp"
#include "base/clock.hpp"
#include "base/game_running.hpp"
#include "base/last_launch.hpp"
#include "chat/gateway_idle.hpp"
#include "fakes/test_support.hpp"

namespace korvi::chat {
namespace {

using namespace std::chrono_literals;

TEST(GatewayIdle, GameWordFollowsTheLastLaunchWhileTheGameRuns) {
    base::clear_last_launch();
    base::game_running_flag = false;
    EXPECT_EQ(running_game_word(base::Region::bs), std::nullopt);
    base::game_running_flag = true;
    // With no launch recorded the region passed in decides, so bs gives "vardel"; once vc is
    // recorded below, it overrides that argument.
    EXPECT_EQ(running_game_word(base::Region::bs), "vardel");
    base::record_last_launch(base::Region::vc);
    EXPECT_EQ(running_game_word(base::Region::bs), "voice");
    base::game_running_flag = false;
    base::clear_last_launch();

    EXPECT_FALSE(is_idle(std::nullopt));
    EXPECT_FALSE(is_idle(599'999ms));
    // The limit of ten minutes is inclusive: 599,999 ms is still active, 600,000 ms is idle.
    EXPECT_TRUE(is_idle(600s));
}

TEST(GatewayIdle, WatcherLooksEveryFifteenSecondsAndSendsTheChangedPresence) {
    base::FakeClock clock;
    base::set_clock(&clock);
    auto shared = std::make_shared<GatewayShared>(nullptr, std::nullopt);
    set_connected(*shared, true);
    {
        std::lock_guard guard(shared->lock);
        // Acts as the presence already sent, so the idle one found later counts as a change.
        shared->last_presence = base::Json{{"status", "online"}};
    }
    // Atomic because the watcher runs on the runtime's threads while the test reads and writes
    // these values.
    std::atomic<int> looks{0};
    std::atomic<std::int64_t> idle_ms{0};
    {
        base::Runtime runtime(1, 1);
        runtime.spawn("idle watcher", idle_watcher(
                                          shared,
                                          [&]() -> std::optional<std::chrono::milliseconds> {
                                              ++looks;
                                              return std::chrono::milliseconds(idle_ms.load());
                                          },
                                          [] { return std::optional<std::string_view>("korvirp"); }));
        // The clock may be advanced only once the watcher is waiting on it; otherwise the step
        // could pass before its timer exists.
        auto asleep = [&] { return korvi::testing::wait_for([&] { return clock.pending_waits() > 0; }); };
        ASSERT_TRUE(asleep());
        clock.advance(14'999ms);
        ASSERT_TRUE(asleep());
        EXPECT_EQ(looks, 0);
        idle_ms = 600'000;
        // 14,999 + 1 ms completes the fifteen seconds, so the first look happens here and already
        // sees the new idle time.
        clock.advance(1ms);
        std::optional<OutboundCommand> command;
        ASSERT_TRUE(korvi::testing::wait_for([&] {
            command = shared->outbound->try_receive();
            return command.has_value();
        }));
        EXPECT_EQ(looks, 1);
        EXPECT_EQ(command->d.dump(), R"({"activity":{"game":"korvirp","kind":"playing"},"status":"idle"})");
        runtime.stop();
    }
    base::set_clock(nullptr);
}

}  // namespace
}  // namespace korvi::chat
