/*
 * Runs the periodic update check and, at most once per run, an automatic install. Each round
 * claims the busy flag, checks, releases the flag, publishes the time of the next check and then
 * waits on the clock or the wake signal. The count of consecutive failures carries over between
 * rounds and sets the length of the wait.
 */
#include "updater/update_loop.hpp"

#include <array>
#include <atomic>

#include "base/clock.hpp"
#include "base/clock_wait.hpp"
#include "context/app_context.hpp"
#include "base/game_running.hpp"
#include "updater/install.hpp"
#include "updater/staging.hpp"
#include "updater/update_state.hpp"

namespace korvi::updater {

namespace {

constexpr std::chrono::seconds first_wait{4};
constexpr std::chrono::seconds regular_wait{1800};
constexpr std::array<std::chrono::seconds, 5> retry_waits{std::chrono::seconds(60), std::chrono::seconds(120),
                                                          std::chrono::seconds(300), std::chrono::seconds(600),
                                                          std::chrono::seconds(1800)};

void show_failure(context::AppContext& app, const std::string& text) {
    change_update_state([&text](UpdateState& s) {
        s.phase = UpdatePhase::error;
        s.error = text;
    });
    emit_update_state(app);
}

}  // namespace

// The count is capped at the table's size before it becomes an index: 1 failure gives entry 0 (60
// s), 5 and 9 failures both give entry 4 (1800 s).
std::chrono::seconds update_retry_wait(std::uint32_t failures) {
    if (failures == 0) return regular_wait;
    return retry_waits[std::min<std::size_t>(failures, retry_waits.size()) - 1];
}

void spawn_update_check_loop(context::AppContext& app) { app.runtime().spawn("update-check", update_check_loop(app)); }

base::Task<void> update_check_loop(context::AppContext& app) {
    // One automatic install per run, only after the loop's own first completed check.
    std::atomic<bool> auto_install_pending{true};
    co_await base::wait_on_clock(first_wait);
    std::uint32_t failures = 0;
    for (;;) {
        // If another caller holds the flag, the round is skipped: the failure count and the
        // pending automatic install stay as they were.
        if (!update_busy().exchange(true)) {
            StageResult result = co_await check_and_stage_update(app);
            update_busy() = false;
            if (auto* text = std::get_if<std::string>(&result)) {
                show_failure(app, *text);
                ++failures;
            } else {
                failures = 0;
                // The exchange uses up the one attempt even when the game is running, so the test
                // order matters: it is reached only with a staged installer.
                if (std::get<bool>(result) && auto_install_pending.exchange(false) && !base::game_running()) {
                    std::string failed = co_await install_staged_update(app);
                    // A failed install is shown but not counted, so the next check comes after the
                    // regular 1800 s.
                    show_failure(app, failed);
                }
            }
            auto_install_pending = false;
        }
        auto wait = update_retry_wait(failures);
        change_update_state([wait](UpdateState& s) {
            s.next_check_ms = static_cast<std::uint64_t>(base::now_unix_ms()) +
                              static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(wait).count());
        });
        emit_update_state(app);
        co_await base::wait_on_clock(std::chrono::duration_cast<std::chrono::milliseconds>(wait), &update_wake());
    }
}

}  // namespace korvi::updater
